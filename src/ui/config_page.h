#pragma once

#include <QWidget>

class CSheetConfig;

// A page of the configuration sheet. The sheet calls OnInitDialog the first
// time the page is shown, OnSetActive every time it becomes the active page,
// OnKillActive when it is left (another page chosen, or OK pressed on it),
// and OnOK on OK when the page has been shown since the sheet opened. A page
// whose OnKillActive refuses (false, having told the user why) stays the
// active page, and OK waits.
class ConfigPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConfigPage(CSheetConfig& sheet);

  virtual void OnInitDialog() {}
  virtual void OnSetActive() {}
  virtual bool OnKillActive() { return true; }
  // The remembered page index becomes the index of the active page.
  virtual void OnOK();

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // F1: the configuration help page

  CSheetConfig& sheet_;
};
