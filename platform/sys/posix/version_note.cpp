#include "platform/sys/version_note.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::sys {

namespace {

// Note areas larger than this are not read: the version note is a few dozen bytes.
constexpr uint64_t kMaxNoteArea = 1u << 20;

class ElfFile {
 public:
  explicit ElfFile(const std::string& path) {
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
  }
  ~ElfFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  bool Read(uint64_t offset, size_t size, std::vector<unsigned char>& out) const {
    out.assign(size, 0);
    size_t got = 0;
    while (got < size) {
      ssize_t n = ::pread(fd_, out.data() + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct Decoder {
  bool big = false;
  uint64_t Get(const unsigned char* p, int bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      int k = big ? i : bytes - 1 - i;
      v = (v << 8) | p[k];
    }
    return v;
  }
  uint16_t U16(const unsigned char* p) const { return static_cast<uint16_t>(Get(p, 2)); }
  uint32_t U32(const unsigned char* p) const { return static_cast<uint32_t>(Get(p, 4)); }
  uint64_t U64(const unsigned char* p) const { return Get(p, 8); }
};

uint64_t AlignUp(uint64_t v, uint64_t a) {
  return (v + a - 1) / a * a;
}

// Searches a block of notes for the version note.
bool FindInNotes(const Decoder& d, const std::vector<unsigned char>& area, uint64_t align,
                 uint16_t parts[4], uint32_t& flags) {
  if (align != 8) align = 4;
  const std::string_view want(kVersionNoteName, sizeof kVersionNoteName);  // with its NUL
  uint64_t pos = 0;
  while (pos + 12 <= area.size()) {
    uint32_t namesz = d.U32(&area[pos]);
    uint32_t descsz = d.U32(&area[pos + 4]);
    uint32_t type = d.U32(&area[pos + 8]);
    uint64_t name = pos + 12;
    uint64_t desc = name + AlignUp(namesz, align);
    uint64_t next = desc + AlignUp(descsz, align);
    if (desc > area.size() || desc + descsz > area.size()) return false;
    std::string_view noteName(reinterpret_cast<const char*>(&area[name]), namesz);
    if (type == kVersionNoteType && noteName == want && descsz >= 12) {
      for (int i = 0; i < 4; ++i) parts[i] = d.U16(&area[desc + 2 * static_cast<uint64_t>(i)]);
      flags = d.U32(&area[desc + 8]);
      return true;
    }
    if (next <= pos) return false;
    pos = next;
  }
  return false;
}

// Where the header tables of an ELF file are, and how its numbers are stored.
struct ElfLayout {
  bool is64 = false;
  Decoder d;
  uint64_t phoff = 0, shoff = 0;
  uint16_t phentsize = 0, phnum = 0, shentsize = 0, shnum = 0;
};

// A note section or segment as its table entry describes it.
struct NoteArea {
  bool isNote = false;
  uint64_t off = 0, size = 0, align = 0;
};

// Reads the identification and the file header; false when it is no ELF file of a known class
// and byte order.
bool ReadLayout(const ElfFile& f, ElfLayout& l) {
  std::vector<unsigned char> ident;
  if (!f.Read(0, EI_NIDENT, ident)) return false;
  if (std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) return false;
  l.is64 = ident[EI_CLASS] == ELFCLASS64;
  if (!l.is64 && ident[EI_CLASS] != ELFCLASS32) return false;
  if (ident[EI_DATA] == ELFDATA2MSB) {
    l.d.big = true;
  } else if (ident[EI_DATA] != ELFDATA2LSB) {
    return false;
  }
  std::vector<unsigned char> eh;
  if (!f.Read(0, l.is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr), eh)) return false;
  const Decoder& d = l.d;
  if (l.is64) {
    l.phoff = d.U64(&eh[offsetof(Elf64_Ehdr, e_phoff)]);
    l.shoff = d.U64(&eh[offsetof(Elf64_Ehdr, e_shoff)]);
    l.phentsize = d.U16(&eh[offsetof(Elf64_Ehdr, e_phentsize)]);
    l.phnum = d.U16(&eh[offsetof(Elf64_Ehdr, e_phnum)]);
    l.shentsize = d.U16(&eh[offsetof(Elf64_Ehdr, e_shentsize)]);
    l.shnum = d.U16(&eh[offsetof(Elf64_Ehdr, e_shnum)]);
  } else {
    l.phoff = d.U32(&eh[offsetof(Elf32_Ehdr, e_phoff)]);
    l.shoff = d.U32(&eh[offsetof(Elf32_Ehdr, e_shoff)]);
    l.phentsize = d.U16(&eh[offsetof(Elf32_Ehdr, e_phentsize)]);
    l.phnum = d.U16(&eh[offsetof(Elf32_Ehdr, e_phnum)]);
    l.shentsize = d.U16(&eh[offsetof(Elf32_Ehdr, e_shentsize)]);
    l.shnum = d.U16(&eh[offsetof(Elf32_Ehdr, e_shnum)]);
  }
  return true;
}

NoteArea SectionArea(const ElfLayout& l, const std::vector<unsigned char>& h) {
  const Decoder& d = l.d;
  NoteArea a;
  if (l.is64) {
    a.isNote = d.U32(&h[offsetof(Elf64_Shdr, sh_type)]) == SHT_NOTE;
    a.off = d.U64(&h[offsetof(Elf64_Shdr, sh_offset)]);
    a.size = d.U64(&h[offsetof(Elf64_Shdr, sh_size)]);
    a.align = d.U64(&h[offsetof(Elf64_Shdr, sh_addralign)]);
  } else {
    a.isNote = d.U32(&h[offsetof(Elf32_Shdr, sh_type)]) == SHT_NOTE;
    a.off = d.U32(&h[offsetof(Elf32_Shdr, sh_offset)]);
    a.size = d.U32(&h[offsetof(Elf32_Shdr, sh_size)]);
    a.align = d.U32(&h[offsetof(Elf32_Shdr, sh_addralign)]);
  }
  return a;
}

NoteArea SegmentArea(const ElfLayout& l, const std::vector<unsigned char>& h) {
  const Decoder& d = l.d;
  NoteArea a;
  if (l.is64) {
    a.isNote = d.U32(&h[offsetof(Elf64_Phdr, p_type)]) == PT_NOTE;
    a.off = d.U64(&h[offsetof(Elf64_Phdr, p_offset)]);
    a.size = d.U64(&h[offsetof(Elf64_Phdr, p_filesz)]);
    a.align = d.U64(&h[offsetof(Elf64_Phdr, p_align)]);
  } else {
    a.isNote = d.U32(&h[offsetof(Elf32_Phdr, p_type)]) == PT_NOTE;
    a.off = d.U32(&h[offsetof(Elf32_Phdr, p_offset)]);
    a.size = d.U32(&h[offsetof(Elf32_Phdr, p_filesz)]);
    a.align = d.U32(&h[offsetof(Elf32_Phdr, p_align)]);
  }
  return a;
}

// Looks through the `count` entries of the header table at `offset` (sections or segments, as
// `describe` reads them) for a note area that holds the version note. An entry that cannot be
// read ends the search.
template <class Describe>
bool SearchTable(const ElfFile& f, const ElfLayout& l, uint64_t offset, uint16_t count,
                 uint16_t entrySize, Describe describe, uint16_t parts[4], uint32_t& flags) {
  std::vector<unsigned char> hdr, area;
  for (uint16_t i = 0; i < count; ++i) {
    if (!f.Read(offset + static_cast<uint64_t>(i) * entrySize, entrySize, hdr)) break;
    const NoteArea a = describe(l, hdr);
    if (!a.isNote || a.size == 0 || a.size > kMaxNoteArea) continue;
    if (f.Read(a.off, static_cast<size_t>(a.size), area) &&
        FindInNotes(l.d, area, a.align, parts, flags))
      return true;
  }
  return false;
}

}  // namespace

bool ReadVersionNote(const std::string& path, uint16_t parts[4], uint32_t& flags) {
  ElfFile f(path);
  ElfLayout l;
  if (!f.ok() || !ReadLayout(f, l)) return false;
  // The note sections when the file has section headers.
  const size_t shMin = l.is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  if (l.shoff != 0 && l.shnum != 0 && l.shentsize >= shMin)
    return SearchTable(f, l, l.shoff, l.shnum, l.shentsize, SectionArea, parts, flags);
  // No section headers (a stripped-down file): the note segments.
  const size_t phMin = l.is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  if (l.phoff == 0 || l.phnum == 0 || l.phentsize < phMin) return false;
  return SearchTable(f, l, l.phoff, l.phnum, l.phentsize, SegmentArea, parts, flags);
}

}  // namespace platform::sys
