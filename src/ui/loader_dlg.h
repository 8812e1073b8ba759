#pragma once

#include <QDialog>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/app_startup.h"
#include "config/download_settings.h"
#include "engine/loader_flags.h"
#include "engine/loader_window.h"
#include "engine/page_states.h"
#include "engine/rebuilt_file.h"

class FlashMapView;
class QComboBox;
class QLabel;
class QMimeData;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;
class SerialThread;

// The main window: the HEX file, the "Monitor Status" list, the progress bar
// and the command buttons. It owns the flags, the settings record and the
// download worker; the worker drives it through LoaderWindow, whose calls run
// on the window's thread and return when done.
//
// End codes: Exit -1, close box and Escape 2, Enter (when it presses no
// button) 1; the worker's codes come through EndDialog. The first code
// wins. While the board is being erased or written, the user's ways out ask
// first. While the worker waits for the board or runs a job, Stop stands in
// Start's place. Once the window has ended, the worker's calls return at once, so a
// worker blocked in one can never hold up the window's shutdown.
//
// The progress bar keeps the end of a job in view until the next Start:
// full after success, where it stood and marked after a failure or a stop.
// The line under it tells the wait for the board and, while writing, the
// rate and the time left. The flash map under the list shows the part's
// pages as the job goes through them, redrawn at most every 50 ms.
//
// The file box lists the files last chosen (with Browse, from the list or
// by dropping a file on the window), which the settings file keeps.
class CLoaderDlg : public QDialog, public LoaderWindow {
  Q_OBJECT
 public:
  // What the worker is doing with the board. Ended: the job is over, the
  // session winds down (a Run step may follow).
  enum class Step { Idle, Probe, Erase, Write, Verify, Ended };

  explicit CLoaderDlg(const StartupResult& startup, QWidget* parent = nullptr);
  ~CLoaderDlg() override;

  // A consistent copy of the settings as the window holds them.
  DownloadSettings CurrentSettings() const { return settings_.Snapshot(); }

  void AddStatusLine(const std::string& text) override;
  void SetProgressRange(int upper) override;
  void SetProgressPos(int pos) override;
  void ShowMessage(const std::string& text) override;
  void ReportUnattended(const std::string& text) override;
  void EndDialog(int code) override;
  // The worker's stages, mapped to the buttons: while a session is open,
  // Start, Run and Configure are off; once it has ended they are on again
  // and Flash is off. Run follows the Run step too: on when its port did
  // not open, off once the program runs.
  void StageReached(WorkerStage stage) override;
  void PassStarted(JobPass pass, int total) override;
  void JobEnded(bool succeeded, std::uint32_t bytes) override;
  void Stopped(BoardState state) override;
  // Called on the worker's thread: only the page states change here; the
  // map is redrawn from them on the window's thread.
  void PagesMapped(const PageMap& pages) override;
  void PageStepped(std::uint32_t page, PageStep step) override;

  void done(int code) override;
  void accept() override { CloseByUser(1); }
  void reject() override { CloseByUser(2); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void OnStart();
  void OnStop();
  void OnRun();
  void OnBrowse();
  void OnConfigure();
  void OnAbout();
  void OnHelp();
  // Reads and checks the file for the job Start begins, and the records
  // the settings ask for; false, with the reason told, when the job cannot
  // use the file or keep the records.
  // `rebuilt`, when given, is the file as the watch read it.
  bool ReadJobFile(const DownloadSettings& settings, JobHexFileReading* rebuilt = nullptr);
  // A job that may not start: `message` in the status list and a box, or
  // unattended on standard error and the end with `code`.
  void RefuseStart(const std::string& message, int code);
  // Start, on the file as Start reads it or as the watch did.
  void StartJob(JobHexFileReading* rebuilt);
  // Re-flash when the file changes: watches the file the settings name
  // while the setting is on (interactive windows only).
  void UpdateFileWatch();
  // Ends the watch, and drops a version it read that waits.
  void StopFileWatch();
  void OnFileRebuilt();
  // The watch numbered `armed` ended by itself: the user is told, and
  // choosing the file or turning the watch on again starts a new one.
  void OnFileWatchFailed(std::uint64_t armed);
  // Starts the job on the rebuilt file that waits, once no job runs and no
  // dialog of the window is open.
  void StartRebuiltFile();
  void ShowRunButtonText(int address);
  // Run is on only while no failed job has left the board half written.
  void EnableRunButton(bool on);
  void ShowFilePath();
  // Makes `file` the file to flash, first in the recent list, and saves both.
  void ChooseFile(const std::string& file);
  // The local file a drag carries, if it carries exactly one and the file
  // may be chosen now.
  std::string DroppedFile(const QMimeData* mime) const;
  // The map's layout for the part and protection of the settings.
  void LayOutFlashMap();
  // Draws the page states on the map when they have changed since it last
  // did.
  void ShowFlashMap();
  // The file the session's job reads may not change under it: Browse and
  // the file box are off from Start until the session ends.
  void LockFileChoice(bool locked);
  // Ends the window with `code` unless the board is half written and the
  // user would rather not.
  void CloseByUser(int code);
  void ShowStep(Step step);
  // Holds the bar at its end state until the next session: `format` over
  // it, in `chunk` when the end is not a success.
  void HoldProgress(const QString& format, const QColor* chunk);
  // The line under the bar: the time waited for the board so far.
  void ShowWaitTime();
  bool HalfWritten() const;
  // Start is the default button while there is a file to flash and no job.
  bool StartIsDefault() const;
  void UpdateStartButton();
  void OnEnter(bool onFileBoxOrList);
  void CopyStatusLines(bool selectedOnly) const;
  void ShowStatusListMenu(const QPoint& at);
  void RestoreWindowSize();
  void SaveWindowSize();
  // Runs `call` on the window's thread and waits for it, unless the window
  // has ended.
  void CallOnWindowThread(const std::function<void()>& call);
  bool Ended() const;

  QPushButton* exit_;
  QComboBox* fileBox_;
  QPushButton* browse_;
  QListWidget* statusList_;
  QPushButton* start_;
  QPushButton* stop_;
  QPushButton* flash_;
  QPushButton* run_;
  QProgressBar* progress_;
  QLabel* jobStatus_;
  QTimer* waitTimer_;
  FlashMapView* flashMap_;
  // Redraws the map while a session is open.
  QTimer* mapTimer_;
  QPushButton* configure_;
  QPushButton* about_;
  // The question a way out asks while the board is half written; answered
  // for the user once the job has ended.
  QPointer<QMessageBox> closeQuestion_;

  // What the worker last said it is doing, and what that means for the
  // buttons and the after-job summary.
  Step step_ = Step::Idle;
  bool startEnabled_ = true;
  bool runLocked_ = false;  // the last job failed: Run waits for one that succeeds
  bool wrote_ = false;
  bool verified_ = false;
  // The file as Start found it: the one the session's job reads.
  std::string jobFile_;
  // The bytes the write pass sends: with only-changed, those of the pages
  // that differ.
  std::uint32_t bytesToWrite_ = 0;
  std::chrono::steady_clock::time_point jobBegan_;
  std::chrono::steady_clock::time_point writeBegan_;
  std::chrono::steady_clock::time_point waitBegan_;
  // The job has ended: the bar shows how until the next session begins.
  bool progressHeld_ = false;
  QSize openedSize_;

  LoaderFlags flags_;
  SettingsStore settings_;

  // The worker's thread changes them, the window's thread reads them.
  mutable std::mutex pagesMutex_;
  PageStates pages_;

  mutable std::mutex callMutex_;
  std::condition_variable callDone_;
  bool ended_ = false;
  // The worker's EndDialog ended the window (window thread only).
  bool endedByWorker_ = false;

  // The watch on the file, and a rebuilt version that waits for the job
  // that runs to end.
  std::unique_ptr<RebuiltFileWatcher> watcher_;
  std::string watchedFile_;
  // Counts the watches begun, so a failure told late is known for an
  // earlier watch's.
  std::uint64_t watchesArmed_ = 0;
  std::unique_ptr<JobHexFileReading> rebuilt_;
  // The newest whole version, from the watch's thread to the window's.
  std::mutex arrivedMutex_;
  std::optional<JobHexFileReading> arrived_;

  // Declared last: destroyed first, while everything it uses still exists.
  std::unique_ptr<SerialThread> worker_;
};
