#include "platform/ui/win32/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ui::win32 {

namespace {

// Each picture is drawn on a 16 x 16 grid, scaled to the size asked for, onto a ground of the
// key colour, which becomes transparent.
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr double kGrid = 16.0;

class Canvas {
 public:
  Canvas(HDC dc, int size) : dc_(dc), s_(size / kGrid) {}
  int P(double v) const { return static_cast<int>(std::lround(v * s_)); }
  // Selects a pen (width on the grid) and a brush; CLR_INVALID: none.
  void Use(COLORREF pen, double width, COLORREF brush) {
    Release();
    pen_ = pen == CLR_INVALID ? static_cast<HPEN>(GetStockObject(NULL_PEN))
                              : CreatePen(PS_SOLID, std::max(1, P(width)), pen);
    brush_ = brush == CLR_INVALID ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                  : CreateSolidBrush(brush);
    SelectObject(dc_, pen_);
    SelectObject(dc_, brush_);
  }
  void Ellipse(double l, double t, double w, double h) {
    ::Ellipse(dc_, P(l), P(t), P(l + w), P(t + h));
  }
  void Rect(double l, double t, double w, double h) {
    ::Rectangle(dc_, P(l), P(t), P(l + w), P(t + h));
  }
  void RoundRect(double l, double t, double w, double h, double r) {
    ::RoundRect(dc_, P(l), P(t), P(l + w), P(t + h), P(2 * r), P(2 * r));
  }
  void Line(double x1, double y1, double x2, double y2) {
    MoveToEx(dc_, P(x1), P(y1), nullptr);
    LineTo(dc_, P(x2), P(y2));
  }
  void Polygon(std::initializer_list<std::pair<double, double>> pts, bool closed) {
    std::vector<POINT> p;
    for (const auto& [x, y] : pts) p.push_back(POINT{P(x), P(y)});
    if (closed) {
      ::Polygon(dc_, p.data(), static_cast<int>(p.size()));
    } else {
      ::Polyline(dc_, p.data(), static_cast<int>(p.size()));
    }
  }
  ~Canvas() { Release(); }

 private:
  void Release() {
    SelectObject(dc_, GetStockObject(NULL_PEN));
    SelectObject(dc_, GetStockObject(NULL_BRUSH));
    if (pen_) DeleteObject(pen_);
    if (brush_) DeleteObject(brush_);
    pen_ = nullptr;
    brush_ = nullptr;
  }
  HDC dc_;
  double s_;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
};

void DrawTray(Canvas& c, bool connected) {
  const COLORREF white = RGB(255, 255, 255);
  c.Use(RGB(40, 40, 40), 1, connected ? RGB(46, 160, 67) : RGB(128, 134, 140));
  c.RoundRect(0, 0, 16, 16, 3);
  // Three nodes; linked while clients are connected.
  if (connected) {
    c.Use(white, 1.4, CLR_INVALID);
    c.Polygon({{4, 4.5}, {12, 4.5}, {8, 12}}, true);
  }
  c.Use(CLR_INVALID, 0, white);
  for (const auto& [x, y] : {std::pair{4.0, 4.5}, std::pair{12.0, 4.5}, std::pair{8.0, 12.0}})
    c.Ellipse(x - 2, y - 2, 4.5, 4.5);
}

void DrawToIcon(Canvas& c) {
  c.Use(RGB(30, 60, 120), 1, RGB(220, 230, 245));
  c.Rect(1.5, 1.5, 13, 9);
  c.Use(RGB(30, 60, 120), 1, RGB(30, 60, 120));
  c.Polygon({{8, 15}, {4, 10.5}, {12, 10.5}}, true);
}

void DrawClose(Canvas& c) {
  c.Use(CLR_INVALID, 0, RGB(200, 40, 40));
  c.Ellipse(1, 1, 14, 14);
  c.Use(RGB(255, 255, 255), 2, CLR_INVALID);
  c.Line(5, 5, 11, 11);
  c.Line(11, 5, 5, 11);
}

void DrawTry(Canvas& c) {
  c.Use(RGB(120, 90, 0), 0.8, RGB(250, 200, 30));
  c.Polygon({{9.5, 0.5}, {3, 9}, {7.5, 9}, {6, 15.5}, {13, 6.5}, {8.5, 6.5}}, true);
}

void DrawAuto(Canvas& c) {
  c.Use(RGB(40, 40, 40), 1.6, RGB(200, 225, 250));
  c.Ellipse(1.5, 1.5, 9, 9);
  c.Use(RGB(40, 40, 40), 2.4, CLR_INVALID);
  c.Line(9.5, 9.5, 14.5, 14.5);
}

void DrawOk(Canvas& c) {
  c.Use(RGB(30, 140, 50), 2.4, CLR_INVALID);
  c.Polygon({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}, false);
}

using Drawing = void (*)(Canvas&);

void DrawIdle(Canvas& c) {
  DrawTray(c, false);
}

void DrawConnected(Canvas& c) {
  DrawTray(c, true);
}

// The drawing of a picture; null for None.
Drawing DrawingOf(PictureId id) {
  switch (id) {
    case PictureId::Idle:
      return DrawIdle;
    case PictureId::Connected:
      return DrawConnected;
    case PictureId::ToIcon:
      return DrawToIcon;
    case PictureId::Close:
      return DrawClose;
    case PictureId::Try:
      return DrawTry;
    case PictureId::Auto:
      return DrawAuto;
    case PictureId::Ok:
      return DrawOk;
    case PictureId::None:
      break;
  }
  return nullptr;
}

// The picture's icon resource in the executable at `size`; null when it carries none.
HICON LoadIconResource(const PictureFile& picture, int size) {
  const std::wstring named(picture.file, picture.file + std::strlen(picture.file));  // ASCII
  const LPCWSTR resource =
      picture.resource != 0 ? MAKEINTRESOURCEW(picture.resource) : named.c_str();
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), resource, IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// Draws the picture into a 32-bit bitmap whose key-coloured pixels become transparent.
HICON Draw(Drawing draw, int size) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP color = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!color || !bits) {
    DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, color);
  HBRUSH key = CreateSolidBrush(kKey);
  RECT all{0, 0, size, size};
  FillRect(dc, &all, key);
  DeleteObject(key);
  {
    Canvas c(dc, size);
    draw(c);
  }
  GdiFlush();
  // The mask is set where the picture is transparent; its rows are whole 16-bit words.
  auto* px = static_cast<DWORD*>(bits);
  const DWORD keyPixel = 0x00FF00FF;  // magenta as the DIB stores it
  const int rowBytes = (size + 15) / 16 * 2;
  std::vector<BYTE> maskBits(static_cast<size_t>(rowBytes * size), 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      DWORD& p = px[y * size + x];
      const bool clear = (p & 0x00FFFFFF) == keyPixel;
      p = clear ? 0 : (p | 0xFF000000);
      if (clear) maskBits[static_cast<size_t>(y * rowBytes + x / 8)] |= 0x80 >> (x % 8);
    }
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

}  // namespace

HICON Picture(PictureId id, int size) {
  static std::map<std::pair<PictureId, int>, HICON> cache;
  const auto key = std::make_pair(id, size);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const PictureFile* file = FileOf(id);
  if (!file) return nullptr;
  HICON icon = LoadIconResource(*file, size);
  if (!icon) icon = Draw(DrawingOf(id), size);
  cache[key] = icon;
  return icon;
}

}  // namespace ui::win32
