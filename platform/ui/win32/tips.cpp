#include "platform/ui/win32/tips.h"

#include <vector>

#include "platform/ui/win32/convert.h"

namespace ui::win32 {

namespace {

constexpr wchar_t kTipsProp[] = L"KorvathTips";
// Tips longer than this are cut when they are read back.
constexpr int kLongestTip = 1024;

// The form's tooltip window, made on first use.
HWND TipsOf(HWND form, bool make) {
  auto tips = static_cast<HWND>(GetPropW(form, kTipsProp));
  if (tips || !make) return tips;
  tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
  SetPropW(form, kTipsProp, tips);
  return tips;
}

TTTOOLINFOW Tool(HWND form, HWND control) {
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = form;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  return ti;
}

}  // namespace

void SetTip(HWND form, HWND control, const std::string& text) {
  HWND tips = TipsOf(form, !text.empty());
  if (!tips) return;
  TTTOOLINFOW ti = Tool(form, control);
  SendMessageW(tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  if (text.empty()) return;
  std::wstring w = W(text);
  ti.lpszText = w.data();
  SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

std::string TipOf(HWND form, HWND control) {
  HWND tips = TipsOf(form, false);
  if (!tips) return {};
  std::vector<wchar_t> buf(kLongestTip + 1, L'\0');
  TTTOOLINFOW ti = Tool(form, control);
  ti.lpszText = buf.data();
  SendMessageW(tips, TTM_GETTEXTW, buf.size(), reinterpret_cast<LPARAM>(&ti));
  return U(buf.data());
}

}  // namespace ui::win32
