// korvath_write_icons FOLDER: writes the pictures of the Qt backend (pictures.h) as the icon
// files of the Windows build's resources, FOLDER/<file>.ico under the file names of the picture
// table (platform/ui/pictures.h), each with the picture at the
// sizes Windows asks for at 100, 125 and 150 % (16, 20, 24 pixels for a button or the tray; 32,
// 40, 48 for a title bar or Alt+Tab), and the application's icon also at 64 and 256 for the
// Explorer's large views, as PNG images (an icon format of Windows Vista and later). Run by
// scripts/make-windows-icons.sh; the files it writes are kept in app/win32/icons/.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/ui/qt/pictures.h"

namespace {

const std::vector<int> kSizes = {16, 20, 24, 32, 40, 48};
const std::vector<int> kApplicationSizes = {16, 20, 24, 32, 40, 48, 64, 256};
// An icon's directory gives a size of 256 as 0.
constexpr int kLargestByteSize = 255;

void PutU16(QByteArray& out, uint16_t v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>(v >> 8));
}

void PutU32(QByteArray& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}

QByteArray Png(const QPixmap& pm) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  pm.save(&buffer, "PNG");
  return data;
}

// The icon file: its directory (header and one entry per image), then the images.
QByteArray IconFile(ui::PictureId picture, const std::vector<int>& sizes) {
  std::vector<QByteArray> images;
  for (int size : sizes) images.push_back(Png(ui::qt::DrawPicture(picture, size)));
  QByteArray out;
  PutU16(out, 0);  // reserved
  PutU16(out, 1);  // an icon
  PutU16(out, static_cast<uint16_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const char size = sizes[i] > kLargestByteSize ? '\0' : static_cast<char>(sizes[i]);
    out.append(size);  // width
    out.append(size);  // height
    out.append('\0');  // no palette
    out.append('\0');  // reserved
    PutU16(out, 1);    // planes
    PutU16(out, 32);   // bits per pixel
    PutU32(out, static_cast<uint32_t>(images[i].size()));
    PutU32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const QByteArray& image : images) out.append(image);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: korvath_write_icons FOLDER\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  for (const ui::PictureFile& picture : ui::kPictureFiles) {
    const QString path = QString::fromLocal8Bit(argv[1]) + "/" + picture.file + ".ico";
    // The application's icon is the first: the Explorer's large views ask for more sizes.
    const bool application = picture.id == ui::kPictureFiles.front().id;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(IconFile(picture.id, application ? kApplicationSizes : kSizes)) < 0) {
      std::fprintf(stderr, "korvath_write_icons: cannot write %s\n", path.toLocal8Bit().data());
      return 1;
    }
  }
  return 0;
}
