#include "app/headless_start.h"

#include <string>

#include "platform/ui/application.h"
#include "server/form_vessa.h"
#include "util/log.h"

std::optional<int> EndHeadlessStartWithoutListener(const TFormVessa& form, std::ostream& err) {
  if (form.ListenError().empty()) return std::nullopt;
  if (ui::Application::Instance().GetBackend().Supports(ui::Capability::Desktop))
    return std::nullopt;
  const std::string why = "cannot listen on port " + std::to_string(form.Port) + ": " +
                          form.ListenError() + "; started without a display, so it ends";
  SaveErr("FormCreate: " + why + " (exit code " + std::to_string(kExitNoListener) + ")");
  err << form.SectionName() << ": " << why << "\n" << std::flush;
  return kExitNoListener;
}

std::optional<int> ReportUnreadableSettings(const TFormVessa& form, std::ostream& err) {
  if (form.SettingsUnreadable().empty()) return std::nullopt;
  ui::Application& app = ui::Application::Instance();
  const bool headless = !app.GetBackend().Supports(ui::Capability::Desktop);
  std::string why = form.IniPath() + " cannot be read (" + form.SettingsUnreadable() +
                    "): every connection is refused";
  why += headless ? "; started without a display, so it ends"
                  : " until it can be read and " + form.SectionName() + " is started again";
  err << form.SectionName() << ": " << why << "\n" << std::flush;
  if (headless) {
    SaveErr("FormCreate: " + why + " (exit code " + std::to_string(kExitSettingsUnreadable) + ")");
    return kExitSettingsUnreadable;
  }
  app.MessageBox(why, form.SectionName(), ui::MessageKind::Error);
  return std::nullopt;
}
