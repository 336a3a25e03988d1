#!/usr/bin/env bash
# A small SMB network of its own for the enumeration tests, in network namespaces:
#   <tag>b   a bridge that joins the others, nothing else
#   <tag>s1  Samba server PC1 (workgroup KVGROUP, the preferred browse master), 10.211.0.1
#   <tag>s2  Samba server PC2 (same workgroup), 10.211.0.2
#   <tag>c   the client side, 10.211.0.10; `ip netns exec <tag>c` also gives it a hosts file
#            that names the servers
# With "faulty" two servers more:
#   <tag>s3  Samba server PC3, 10.211.0.3, which `faults` makes drop every packet: it stays in
#            the browse list, silent
#   <tag>s4  Samba server PC4, 10.211.0.4, behind a link that delays each direction by 200 ms
#            (vde_switch and wirefilter in <tag>b: this kernel has no netem), which `faults`
#            makes lose 30 % of what reaches PC4 and of what it sends (nftables)
# The namespaces have no route to anything else. Every daemon started is recorded by PID in
# <dir>/pids; `down` ends those, then whatever else still runs in the namespaces (smbd's helper
# processes), and deletes the namespaces and the hosts file.
#
#   smb_netns.sh up TAG DIR [faulty]   (DIR: an empty folder of the caller's)
#   smb_netns.sh faults TAG DIR         once the browse list names PC3 and PC4
#   smb_netns.sh down TAG DIR
#
# A tag "kvne<pid>" names the test process that made the network; `up` first takes down the
# networks of such tags whose process no longer exists (a run that was killed).
set -uo pipefail

cmd=${1:-}
tag=${2:-}
dir=${3:-}
usage="usage: $0 up TAG DIR [faulty] | faults TAG DIR | down TAG DIR"
[[ -n "$cmd" && -n "$tag" && -n "$dir" ]] || { echo "$usage" >&2; exit 2; }
[[ "$tag" =~ ^[a-z0-9]{1,16}$ ]] || { echo "TAG: 1 to 16 lower-case letters and digits" >&2; exit 2; }

servers=(s1 s2)
[[ "${4:-}" == faulty ]] && servers+=(s3 s4)
all_namespaces=(s1 s2 s3 s4 c b)
declare -A netbios=([s1]=PC1 [s2]=PC2 [s3]=PC3 [s4]=PC4)
declare -A addr=([s1]=10.211.0.1 [s2]=10.211.0.2 [s3]=10.211.0.3 [s4]=10.211.0.4)
client_addr=10.211.0.10
slow_delay_ms=200
slow_loss_percent=30

down() {
  if [[ -f "$dir/pids" ]]; then
    while read -r pid; do
      [[ "$pid" =~ ^[0-9]+$ ]] && kill -TERM "$pid" 2>/dev/null
    done <"$dir/pids"
    for _ in $(seq 30); do
      alive=0
      while read -r pid; do
        [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && alive=1
      done <"$dir/pids"
      [[ $alive -eq 0 ]] && break
      sleep 0.2
    done
  fi
  for ns in "${all_namespaces[@]/#/$tag}"; do
    ip netns list 2>/dev/null | grep -qw "^$ns" || continue
    for round in 1 2 3 4 5 6 7 8 9 10; do
      pids=$(ip netns pids "$ns" 2>/dev/null)
      [[ -z "$pids" ]] && break
      sig=TERM
      [[ $round -gt 5 ]] && sig=KILL
      for pid in $pids; do kill -$sig "$pid" 2>/dev/null; done
      sleep 0.3
    done
    ip netns delete "$ns" 2>/dev/null
  done
  rm -rf "/etc/netns/${tag}c"
  return 0
}

# Networks left by test processes that are gone.
reap_stale() {
  local ns t pid
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    [[ "$ns" =~ ^(kvne([0-9]+))(b|s[1-4]|c)$ ]] || continue
    t=${BASH_REMATCH[1]}
    pid=${BASH_REMATCH[2]}
    [[ "$t" == "$tag" ]] && continue
    kill -0 "$pid" 2>/dev/null && continue
    [[ -d "/proc/$pid" ]] && continue
    (tag=$t dir=/nonexistent && down)
  done
}

conf() {  # conf SERVER
  local s=$1 d="$dir/$1"
  local os=20 pref=no
  [[ $s == s1 ]] && { os=65; pref=yes; }
  mkdir -p "$d"/{lock,state,cache,private,pid,ncalrpc,nmbd,share,log}
  # A guest's session runs as nobody and reads the browse list from the cache folder.
  chmod 755 "$dir" "$d" "$d/cache" "$d/share"
  echo "shared by ${netbios[$s]}" >"$d/share/readme.txt"
  cat >"$d/smb.conf" <<CONF
[global]
  workgroup = KVGROUP
  netbios name = ${netbios[$s]}
  server string = Korvath test server ${netbios[$s]}
  interfaces = ${addr[$s]}/24
  bind interfaces only = yes
  server role = standalone server
  server min protocol = NT1
  map to guest = Bad User
  guest account = nobody
  local master = yes
  preferred master = $pref
  os level = $os
  domain master = no
  wins support = no
  dns proxy = no
  lock directory = $d/lock
  state directory = $d/state
  cache directory = $d/cache
  private dir = $d/private
  pid directory = $d/pid
  ncalrpc dir = $d/ncalrpc
  nmbd:socket dir = $d/nmbd
  log file = $d/log/samba.log
  logging = file
  log level = ${KV_SMB_LOG_LEVEL:-1}
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  usershare path =
  registry shares = no
  include system krb5 conf = no

[pub${s#s}]
  path = $d/share
  comment = Public files of ${netbios[$s]}
  guest ok = yes
  read only = yes
  browseable = yes
CONF
}

# PC4's port joins a bridge of its own with tap A; wirefilter carries the frames between a hub
# on A and tap B on the common bridge, delayed.
slow_link() {  # slow_link PORT
  local b="${tag}b" vde="$dir/vde4"
  ip -n "$b" link add br4 type bridge
  ip -n "$b" link set br4 up
  ip -n "$b" tuntap add dev tapa4 mode tap
  ip -n "$b" tuntap add dev tapb4 mode tap
  ip -n "$b" link set tapa4 master br4 up
  ip -n "$b" link set tapb4 master br0 up
  ip -n "$b" link set "$1" master br4 up
  ip netns exec "$b" vde_switch --daemon --hub --tap tapa4 --sock "$vde" </dev/null \
    >"$dir/vde_switch.out" 2>&1
  ip netns exec "$b" setsid -f sh -c \
    "sleep infinity | wirefilter -v $vde:tap://tapb4 -d $slow_delay_ms" </dev/null \
    >"$dir/wirefilter.out" 2>&1
}

# PC3 goes silent; PC4's link loses packets both ways.
faults() {
  set -e
  ip netns exec "${tag}s3" nft -f - <<NFT
table inet kvfault {
  chain in { type filter hook input priority 0; policy drop; }
  chain out { type filter hook output priority 0; policy drop; }
}
NFT
  ip netns exec "${tag}s4" nft -f - <<NFT
table inet kvfault {
  chain in { type filter hook input priority 0; iifname "eth0" numgen random mod 100 < $slow_loss_percent drop; }
  chain out { type filter hook output priority 0; oifname "eth0" numgen random mod 100 < $slow_loss_percent drop; }
}
NFT
  set +e
}

up() {
  set -e
  ip netns add "${tag}b"
  ip -n "${tag}b" link add br0 type bridge
  ip -n "${tag}b" link set br0 up
  ip -n "${tag}b" link set lo up
  local ns i=0
  for s in "${servers[@]}" c; do
    i=$((i + 1))
    ns="${tag}$s"
    ip netns add "$ns"
    ip -n "${tag}b" link add "p$i" type veth peer name eth0 netns "$ns"
    if [[ $s == s4 ]]; then
      slow_link "p$i"
    else
      ip -n "${tag}b" link set "p$i" master br0 up
    fi
    ip -n "$ns" link set lo up
    local a=$client_addr
    [[ $s != c ]] && a=${addr[$s]}
    ip -n "$ns" addr add "$a/24" brd + dev eth0
    ip -n "$ns" link set eth0 up
  done
  mkdir -p "/etc/netns/${tag}c"
  {
    echo "127.0.0.1 localhost"
    for s in "${servers[@]}"; do echo "${addr[$s]} ${netbios[$s]} ${netbios[$s],,}"; done
  } >"/etc/netns/${tag}c/hosts"
  # No name server: a name that is not in the hosts file stays unresolved, on loopback.
  echo "options timeout:1 attempts:1" >"/etc/netns/${tag}c/resolv.conf"
  : >"$dir/pids"
  for s in "${servers[@]}"; do
    conf "$s"
    # Each daemon in a session of its own: at its end it signals its whole process group,
    # which must not be the caller's.
    for daemon in nmbd smbd; do
      setsid ip netns exec "${tag}$s" "$daemon" --foreground --no-process-group \
        -s "$dir/$s/smb.conf" </dev/null >"$dir/$s/$daemon.out" 2>&1 &
      echo $! >>"$dir/pids"
    done
  done
  set +e
}

case "$cmd" in
  up)
    reap_stale
    trap 'echo "setting up the namespaces failed" >&2; down; exit 1' ERR
    up
    trap - ERR
    ;;
  faults) faults ;;
  down) down ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
