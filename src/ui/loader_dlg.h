#pragma once

#include <QDialog>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/app_startup.h"
#include "config/download_settings.h"
#include "engine/loader_flags.h"
#include "engine/loader_window.h"

class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class SerialThread;

// The main window: the HEX file, the "Monitor Status" list, the progress bar
// and the command buttons. It owns the flags, the settings record and the
// download worker; the worker drives it through LoaderWindow, whose calls run
// on the window's thread and return when done.
//
// End codes: Exit -1, close box and Escape 2, Enter on the file box or the
// status list 1; the worker's codes come through EndDialog. The first code
// wins. Once the window has ended, the worker's calls return at once, so a
// worker blocked in one can never hold up the window's shutdown.
class CLoaderDlg : public QDialog, public LoaderWindow {
  Q_OBJECT
 public:
  explicit CLoaderDlg(const StartupResult& startup, QWidget* parent = nullptr);
  ~CLoaderDlg() override;

  // A consistent copy of the settings as the window holds them.
  DownloadSettings CurrentSettings() const { return settings_.Snapshot(); }

  void AddStatusLine(const std::string& text) override;
  void SetProgressRange(int upper) override;
  void SetProgressPos(int pos) override;
  void EnableControl(int id, bool on) override;
  void ShowMessage(const std::string& text) override;
  void ReportUnattended(const std::string& text) override;
  void EndDialog(int code) override;

  void done(int code) override;
  void accept() override { done(1); }
  void reject() override { done(2); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void OnStart();
  void OnRun();
  void OnBrowse();
  void OnConfigure();
  void OnAbout();
  void ShowRunButtonText(int address);
  void ShowFilePath();
  // Runs `call` on the window's thread and waits for it, unless the window
  // has ended.
  void CallOnWindowThread(const std::function<void()>& call);
  bool Ended() const;

  QPushButton* exit_;
  QLineEdit* fileBox_;
  QPushButton* browse_;
  QListWidget* statusList_;
  QPushButton* start_;
  QPushButton* flash_;
  QPushButton* run_;
  QProgressBar* progress_;
  QPushButton* configure_;

  LoaderFlags flags_;
  SettingsStore settings_;

  mutable std::mutex callMutex_;
  std::condition_variable callDone_;
  bool ended_ = false;
  // The worker's EndDialog ended the window (window thread only).
  bool endedByWorker_ = false;

  // Declared last: destroyed first, while everything it uses still exists.
  std::unique_ptr<SerialThread> worker_;
};
