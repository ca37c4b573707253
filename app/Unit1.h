// The main window: seven stacked picture panes, the menu, and the commands
// that load a picture, compute its ratio image, detect and compensate its
// shadows, save panes and open the two dialogs. After every command the window decides which pane is shown and
// which processing command can be chosen.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <array>
#include <functional>
#include <memory>

#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/image_pane.h"
#include "app/prompts.h"
#include "app/session.h"

namespace sd {

class TForm1 : public QMainWindow {
 public:
  // The window with Qt's file dialogs and message box.
  explicit TForm1(QWidget* parent = nullptr);
  // The window with the given prompts (tests answer them in place of a user).
  // A null prompt is replaced by Qt's own, modal to this window.
  TForm1(std::unique_ptr<PictureDialog> openDialog, std::unique_ptr<PictureDialog> saveDialog,
         std::unique_ptr<ErrorDisplay> errorDisplay, QWidget* parent = nullptr);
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

  // The command handlers, run by their menu items. `Sender` is the chosen
  // item and is not used. An error ends the command where it occurs and is
  // shown in the error display; a cancelled file dialog ends it with no
  // effect at all.
  void LoadImage1Click(QObject* Sender);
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

 private:
  void BuildPanes();
  void BuildMenu();
  // Runs `command` under the error display: an error ends it and is shown.
  void RunCommand(const std::function<void()>& command);
  // Writes `pane`'s picture to a file the user names.
  void SavePane(const ImagePane& pane);
  // Makes the scrollable area as large as the visible panes reach.
  void FitClientArea();
  // Brings the frame to its designed outer size once the frame is known.
  void FitOuterSize();

  std::unique_ptr<ErrorDisplay> errorDisplay_;
  Session session_;
  QScrollArea* clientArea_ = nullptr;
  QWidget* paneArea_ = nullptr;
  bool outerSizeFitted_ = false;
  TCompareDlg* compareDlg_ = nullptr;
  TDetailDlg* detailDlg_ = nullptr;
};

}  // namespace sd
