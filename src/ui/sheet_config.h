#pragma once

#include <QDialog>
#include <vector>

#include "config/download_settings.h"

class QTabWidget;
class ConfigPage;
class CPageParts;
class CPageCom;
class CPageFlash;
class CPageProt;

// The configuration sheet: the Parts, Comms and Commands pages, and the
// Protection page when the Protect setting is "Yes" in any letter case.
// OK leaves the active page and runs OnOK of every page shown since the
// sheet opened; Cancel and the close box change nothing. A page that
// refuses to be left (a field that holds no valid value) keeps the sheet on
// it.
class CSheetConfig : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPartsPage = 0;
  static constexpr int kCommsPage = 1;
  static constexpr int kCommandsPage = 2;
  static constexpr int kProtectionPage = 3;

  CSheetConfig(SettingsStore& settings, QWidget* parent);

  CPageParts& Parts() const { return *parts_; }
  CPageCom& Comms() const { return *comms_; }
  CPageFlash& Commands() const { return *commands_; }
  CPageProt* Protection() const { return protection_; }  // null without the page

  int PageCount() const;
  // The page shown first; an index that names no page shows page 0.
  void SetStartPage(int index);
  int ActiveIndex() const { return active_; }

  int RememberedPage() const { return rememberedPage_; }
  void SetRememberedPage(int index) { rememberedPage_ = index; }

  SettingsStore& Settings() const { return settings_; }
  void OpenHelp();

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Activate(int index);

  SettingsStore& settings_;
  QTabWidget* tabs_;
  CPageParts* parts_;
  CPageCom* comms_;
  CPageFlash* commands_;
  CPageProt* protection_ = nullptr;
  std::vector<ConfigPage*> pages_;
  std::vector<bool> shown_;
  int active_ = -1;
  int rememberedPage_ = 0;
};
