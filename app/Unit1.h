// The main window: seven stacked picture panes, the menu, and the commands
// that load a picture, compute its ratio image, detect and compensate its
// shadows, save panes and the shadow mask, and open the two dialogs. After
// every command the window decides which pane is shown and which processing
// command can be chosen. The processing commands run on a worker thread with
// their percentage, time left and a Cancel button in the status bar; a
// picture opens fitted and centred; the panes zoom, pan and show the shadows
// over the picture or the ratio image's levels stretched.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/background_work.h"
#include "app/command_progress.h"
#include "app/image_pane.h"
#include "app/prompts.h"
#include "app/session.h"
#include "app/status_bar.h"
#include "core/analysis_options.h"
#include "geo/overviews.h"
#include "shadow/shadow_detect.h"

namespace sd {

class TForm1 : public QMainWindow {
 public:
  // The window with Qt's file dialogs and message box.
  explicit TForm1(QWidget* parent = nullptr);
  // The window with the given prompts (tests answer them in place of a user).
  // A null prompt is replaced by Qt's own, modal to this window.
  TForm1(std::unique_ptr<PictureDialog> openDialog, std::unique_ptr<PictureDialog> saveDialog,
         std::unique_ptr<ErrorDisplay> errorDisplay, QWidget* parent = nullptr,
         std::unique_ptr<PictureDialog> maskDialog = nullptr);
  ~TForm1() override;

  // Members in their declared order. The widgets belong to the window.
  ImagePane* ImgOriginal;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* LoadImage1;
  QAction* N1;
  QAction* Close1;
  QAction* ShadowDetect1;
  std::unique_ptr<PictureDialog> OpenPictureDialog1;
  ImagePane* ImgS_Detect;
  ImagePane* ImgS_Com;
  ImagePane* ImgGray;
  QAction* RatioImage1;
  ImagePane* ImgRatio;
  std::unique_ptr<PictureDialog> SavePictureDialog1;
  QAction* SaveImage1;
  ImagePane* ImgDetail;
  QAction* SaveCompensationImage1;
  ImagePane* ImgEdge;
  QAction* SaveEdgeImage1;
  // Beyond the designed members: shadow compensation and the View menu.
  QAction* ShadowCompensate1;
  QMenu* View1;
  QAction* Compare1;
  QAction* Detail1;
  // Beyond the designed members: the shadow mask's save, the views and the
  // zoom, and the status bar.
  QAction* SaveShadowMask1;
  std::unique_ptr<PictureDialog> SaveMaskDialog1;
  QAction* ShowOriginal1;
  QAction* ShowRatio1;
  QAction* ShowDetection1;
  QAction* ShadowOverlay1;
  QMenu* OverlayOpacity1;
  QActionGroup* OpacityGroup1;
  QAction* FitToWindow1;
  QAction* ActualSize1;
  QAction* ZoomIn1;
  QAction* ZoomOut1;
  WindowStatusBar* StatusBar1;
  // Beyond the designed members: the method "Shadow Detect" runs.
  QMenu* DetectionMethod1;
  QActionGroup* MethodGroup1;
  QAction* SpecifiedMethod1;
  QAction* RobustMethod1;
  // Beyond the designed members: the compensation on view again, the ratio
  // pane's contrast stretch, and the Help menu.
  QAction* ShowCompensation1;
  QAction* StretchContrast1;
  QMenu* Help1;
  QAction* About1;
  QAction* KeyboardShortcuts1;

  // The command handlers, run by their menu items. `Sender` is the chosen
  // item and is not used. An error ends the command where it occurs and is
  // shown in the error display; a cancelled file dialog ends it with no
  // effect at all.
  void LoadImage1Click(QObject* Sender);
  // "Load Image" of `path` without its dialog: for a picture named on the
  // command line or dropped on the window.
  void LoadImageFile(const std::string& path);
  void SaveImage1Click(QObject* Sender);
  void SaveCompensationImage1Click(QObject* Sender);
  void SaveEdgeImage1Click(QObject* Sender);
  void Close1Click(QObject* Sender);
  void RatioImage1Click(QObject* Sender);
  void ShadowDetect1Click(QObject* Sender);
  // Compensates the shadows of the last detection: paints ImgS_Com, ImgEdge
  // and ImgDetail and shows ImgS_Com.
  void ShadowCompensate1Click(QObject* Sender);
  // Fill the compare and the detail dialog from the panes and open them.
  void Compare1Click(QObject* Sender);
  void Detail1Click(QObject* Sender);
  // Writes the mask of the last detection (255 shadow, 0 not) with the
  // picture's georeference and pixels without data, to a file the user names.
  void SaveShadowMask1Click(QObject* Sender);
  // Drops the result of the command running on the worker thread: panes and
  // commands stay as they were before it.
  void Cancel1Click(QObject* Sender);
  // The About box and the list of keys, modal to the window.
  void About1Click(QObject* Sender);
  void KeyboardShortcuts1Click(QObject* Sender);

  // The method checked in View > Detection Method. Choosing one changes
  // which commands can be chosen, never a result on view.
  DetectionMethod Method() const;

  // True while a command runs on the worker thread.
  bool Busy() const { return work_.Running(); }
  // Waits until no work runs, cancelled work too (its result is dropped).
  void WaitForCancelledWork() { work_.WaitForAll(); }

  // The zoom of every pane (1 = 100 %). Zooming about `anchor` (a point of
  // the client area's viewport) keeps the picture point under it in place,
  // to the screen pixel, at every size: the pane area grows as far as that
  // needs (see PlacePanes). Any zoom but a fit ends "Fit to Window".
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom, QPoint anchor);
  // The pane on view: the last visible one in drawing order.
  ImagePane* VisiblePane() const;

  // The most pixels a picture may have to be loaded (by default from the
  // machine's memory, see memory_budget.h).
  void SetPixelBudget(std::int64_t pixels) { pixelBudget_ = pixels; }
  // The dialogs the View menu opens (the application creates them after the
  // window; they must outlive it). Without them the View commands do nothing.
  void AttachDialogs(TCompareDlg* compare, TDetailDlg* detail);

  const Session& State() const { return session_; }
  // The seven panes in drawing order, each over the ones before it.
  std::array<ImagePane*, 7> PanesInDrawingOrder() const;
  // The client area, which scrolls when the visible pane reaches beyond it.
  QScrollArea* ClientArea() const { return clientArea_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Zoom with Ctrl + wheel, panning by dragging, the pixel under the cursor,
  // and the fitted zoom following the window's size.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPanes();
  void BuildMenu();
  void BuildViewMenu();
  void BuildMethodMenu();
  // After a method is chosen: Shadow Detect can be chosen when it would find
  // something new by that method.
  void MethodChosen();
  // The default method's Shadow Detect, from the ratio image, and the robust
  // one, straight from the picture.
  void DetectByHueRatio();
  void DetectRobustly();
  // Shows the detection `result` found by `method` and sets the commands.
  void ShowDetection(DetectionResult result, DetectionMethod method);
  // Runs `work` on the worker thread with every command that changes the
  // picture or its results disabled and `stage` in the status bar; `apply`
  // then takes the result on this thread under the error display. An error
  // of the work is shown with panes and commands as they were.
  // `progress` hears the work's passes; the status bar shows how far it has
  // come.
  template <typename Result>
  void RunInBackground(const char* stage, std::shared_ptr<CommandProgress> progress, std::function<Result()> work,
                       std::function<void(Result)> apply);
  // Reads the progress of the command that runs into the status bar.
  void ShowProgress();
  // Ends a background command: commands back as they were before it.
  void EndBusy();
  // Shows only `pane` (if it has a picture of the current picture).
  void ShowOnly(ImagePane* pane);
  // Enables the views that have something to show; refreshes the status bar.
  void UpdateViewCommands();
  void ShowPixelAt(QPoint viewportPosition);
  // The readout for the pointer's last place, after the picture moved
  // under it (a scroll, a zoom).
  void ShowPixelAtPointer();
  // Places the panes for the current zoom with the picture's top-left
  // corner at `wanted` (viewport pixels; nullopt: where it is), scrolling
  // where the picture reaches beyond the view, and a margin's width of it
  // kept on view. Before the first load the panes stay at their designed
  // place.
  void PlacePanes(std::optional<QPointF> wanted);
  // The picture centred at the zoom that fits it, or at 100 % when it is
  // smaller than the window, as the window's size changes, until another
  // zoom is chosen.
  void ShowFitted();
  // The stretch of the ratio pane's levels, as View > Stretch Contrast says.
  void ApplyStretch();
  // The zoom that fits the current picture into the client area.
  void FitToWindow();
  // The drawn size of the current picture over its size, per side.
  QPointF DrawnScale() const;
  // The picture in the middle of the viewport along each side where it fits.
  void CentrePanes();
  // Runs `command` under the error display: an error ends it and is shown.
  void RunCommand(const std::function<void()>& command);
  // Writes `pane`'s picture to a file the user names.
  // `result` names the proposed file (NAME.RESULT.bmp); a georeferenced
  // picture's pane is written with its world file, or as a GeoTIFF.
  void SavePane(const ImagePane& pane, const char* result, geo::Overviews overviews);
  // Tells `dialog` the folder and name to propose for `result`.
  void ProposeSave(PictureDialog& dialog, const char* result, const std::string& extension);
  // Places the panes where they are (PlacePanes), the scrollable area as
  // large as they need.
  void FitClientArea();
  // Brings the frame to its designed outer size once the frame is known.
  void FitOuterSize();

  std::unique_ptr<ErrorDisplay> errorDisplay_;
  Session session_;
  std::string shadowShare_;  // of the last detection of the current picture
  BackgroundWork work_{this};
  std::array<bool, 4> enabledBefore_{};  // Ratio, Detect, Compensate, Save Shadow Mask
  std::shared_ptr<CommandProgress> progress_;  // of the command that runs
  QTimer* progressTimer_ = nullptr;
  std::optional<QPoint> pointer_;  // the pointer's last place in the viewport, while over it
  double zoom_ = 1;
  bool shrinkOnly_ = false;  // the fit of a picture just opened: at most 100 %
  bool dragging_ = false;
  QPoint dragStart_;
  QPoint scrollAtDragStart_;
  std::int64_t pixelBudget_;
  QScrollArea* clientArea_ = nullptr;
  QWidget* paneArea_ = nullptr;
  bool outerSizeFitted_ = false;
  TCompareDlg* compareDlg_ = nullptr;
  TDetailDlg* detailDlg_ = nullptr;
};

}  // namespace sd
