/*
 * Finds the version note by walking the ELF structures with positioned reads. ReadVersionNote
 * checks the identification bytes, which settle word size and byte order, then reads the file
 * header to learn where the section and segment tables lie. Each note area tried is loaded whole
 * and handed to FindInNotes, and the first match ends the search. The multi-byte fields go through
 * Decoder, so the host's own byte order does not matter.
 */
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
  // A call interrupted by a signal is tried again; any other failure leaves fd_ negative, which
  // ok() reports.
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

  // Fills `out` with exactly `size` bytes or returns false: pread may give fewer than asked, so it
  // loops, and a file that ends too early counts as a failure.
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
  // Takes the most significant byte first: the bytes 12 34 (hex) give 0x1234 when `big` is set and
  // 0x3412 when not.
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

// Rounds v up to a multiple of a, which must not be 0: 13 with 4 gives 16 / 4 * 4 = 16.
uint64_t AlignUp(uint64_t v, uint64_t a) {
  return (v + a - 1) / a * a;
}

// Searches a block of notes for the version note.
bool FindInNotes(const Decoder& d, const std::vector<unsigned char>& area, uint64_t align,
                 uint16_t parts[4], uint32_t& flags) {
  // Any alignment but 8 counts as 4, which also keeps a 0 from the file out of AlignUp's division.
  if (align != 8) align = 4;
  const std::string_view want(kVersionNoteName, sizeof kVersionNoteName);  // with its NUL
  uint64_t pos = 0;
  while (pos + 12 <= area.size()) {
    uint32_t namesz = d.U32(&area[pos]);
    uint32_t descsz = d.U32(&area[pos + 4]);
    uint32_t type = d.U32(&area[pos + 8]);
    uint64_t name = pos + 12;
    // With an alignment of 4, an 8-byte name and a 12-byte description put desc at pos + 20 and
    // next at pos + 32.
    uint64_t desc = name + AlignUp(namesz, align);
    uint64_t next = desc + AlignUp(descsz, align);
    // Tested before the name or description is touched. The padding after the last description may
    // be missing, so its unpadded length is what must fit.
    if (desc > area.size() || desc + descsz > area.size()) return false;
    std::string_view noteName(reinterpret_cast<const char*>(&area[name]), namesz);
    // Twelve bytes hold the four 2-byte parts and the 4-byte flags; a longer description is
    // accepted and its rest ignored.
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

}  // namespace

bool ReadVersionNote(const std::string& path, uint16_t parts[4], uint32_t& flags) {
  ElfFile f(path);
  if (!f.ok()) return false;
  std::vector<unsigned char> ident;
  if (!f.Read(0, EI_NIDENT, ident)) return false;
  if (std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) return false;
  bool is64 = ident[EI_CLASS] == ELFCLASS64;
  if (!is64 && ident[EI_CLASS] != ELFCLASS32) return false;
  Decoder d;
  if (ident[EI_DATA] == ELFDATA2MSB) {
    d.big = true;
  } else if (ident[EI_DATA] != ELFDATA2LSB) {
    return false;
  }

  std::vector<unsigned char> eh;
  if (!f.Read(0, is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr), eh)) return false;
  uint64_t phoff, shoff;
  uint16_t phentsize, phnum, shentsize, shnum;
  if (is64) {
    phoff = d.U64(&eh[offsetof(Elf64_Ehdr, e_phoff)]);
    shoff = d.U64(&eh[offsetof(Elf64_Ehdr, e_shoff)]);
    phentsize = d.U16(&eh[offsetof(Elf64_Ehdr, e_phentsize)]);
    phnum = d.U16(&eh[offsetof(Elf64_Ehdr, e_phnum)]);
    shentsize = d.U16(&eh[offsetof(Elf64_Ehdr, e_shentsize)]);
    shnum = d.U16(&eh[offsetof(Elf64_Ehdr, e_shnum)]);
  } else {
    phoff = d.U32(&eh[offsetof(Elf32_Ehdr, e_phoff)]);
    shoff = d.U32(&eh[offsetof(Elf32_Ehdr, e_shoff)]);
    phentsize = d.U16(&eh[offsetof(Elf32_Ehdr, e_phentsize)]);
    phnum = d.U16(&eh[offsetof(Elf32_Ehdr, e_phnum)]);
    shentsize = d.U16(&eh[offsetof(Elf32_Ehdr, e_shentsize)]);
    shnum = d.U16(&eh[offsetof(Elf32_Ehdr, e_shnum)]);
  }

  std::vector<unsigned char> hdr, area;
  // Note sections first.
  size_t shMin = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  // Entries may be larger than the structure known here, so the table is stepped by shentsize;
  // with smaller ones the field offsets below would run past hdr.
  if (shoff != 0 && shnum != 0 && shentsize >= shMin) {
    for (uint16_t i = 0; i < shnum; ++i) {
      if (!f.Read(shoff + static_cast<uint64_t>(i) * shentsize, shentsize, hdr)) break;
      uint32_t type;
      uint64_t off, size, align;
      if (is64) {
        type = d.U32(&hdr[offsetof(Elf64_Shdr, sh_type)]);
        off = d.U64(&hdr[offsetof(Elf64_Shdr, sh_offset)]);
        size = d.U64(&hdr[offsetof(Elf64_Shdr, sh_size)]);
        align = d.U64(&hdr[offsetof(Elf64_Shdr, sh_addralign)]);
      } else {
        type = d.U32(&hdr[offsetof(Elf32_Shdr, sh_type)]);
        off = d.U32(&hdr[offsetof(Elf32_Shdr, sh_offset)]);
        size = d.U32(&hdr[offsetof(Elf32_Shdr, sh_size)]);
        align = d.U32(&hdr[offsetof(Elf32_Shdr, sh_addralign)]);
      }
      // The cap is tested before the read, since the size comes from the file and Read allocates
      // that much.
      if (type != SHT_NOTE || size == 0 || size > kMaxNoteArea) continue;
      if (f.Read(off, static_cast<size_t>(size), area) && FindInNotes(d, area, align, parts, flags))
        return true;
    }
    // A usable section table settles the answer: the segments are not tried after it.
    return false;
  }
  // No section headers (a stripped-down file): the note segments.
  size_t phMin = is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  if (phoff == 0 || phnum == 0 || phentsize < phMin) return false;
  for (uint16_t i = 0; i < phnum; ++i) {
    if (!f.Read(phoff + static_cast<uint64_t>(i) * phentsize, phentsize, hdr)) break;
    uint32_t type;
    uint64_t off, size, align;
    if (is64) {
      type = d.U32(&hdr[offsetof(Elf64_Phdr, p_type)]);
      off = d.U64(&hdr[offsetof(Elf64_Phdr, p_offset)]);
      size = d.U64(&hdr[offsetof(Elf64_Phdr, p_filesz)]);
      align = d.U64(&hdr[offsetof(Elf64_Phdr, p_align)]);
    } else {
      type = d.U32(&hdr[offsetof(Elf32_Phdr, p_type)]);
      off = d.U32(&hdr[offsetof(Elf32_Phdr, p_offset)]);
      size = d.U32(&hdr[offsetof(Elf32_Phdr, p_filesz)]);
      align = d.U32(&hdr[offsetof(Elf32_Phdr, p_align)]);
    }
    if (type != PT_NOTE || size == 0 || size > kMaxNoteArea) continue;
    if (f.Read(off, static_cast<size_t>(size), area) && FindInNotes(d, area, align, parts, flags))
      return true;
  }
  return false;
}

}  // namespace platform::sys
