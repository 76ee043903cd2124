#pragma once
// Where the windows of the program open: every top-level window (forms, dialogs, the preview,
// message boxes) shows inside the available area of its screen, centred on the window it opens
// over or on the screen, and shrunk to that area when it is larger (a form then scrolls its
// client area, see TForm). A window with a name is remembered by it: its size and place when it
// was last hidden come back the next time it shows, as long as they still fit a screen.
//
// Installed once on the application by whoever owns the settings (the host); the windows need
// nothing of their own.
#include <QMargins>
#include <QObject>
#include <QRect>
#include <memory>

class QSettings;
class QWidget;

// The frame position and size of a window of `size` (frame excluded, `frame` around it) opening
// over the window whose frame is `over` (an invalid rect: over the screen): centred on it, shrunk
// to `available` (never below `minimum`) and moved wholly inside it, the title bar first.
QRect FitWindow(QSize size, QSize minimum, const QMargins& frame, const QRect& available,
                const QRect& over);

class WindowPlacement : public QObject {
public:
    // settings: where sizes and places are kept (group "ventanas"); null keeps none.
    explicit WindowPlacement(std::unique_ptr<QSettings> settings);
    ~WindowPlacement() override;

    // Places w now as on its show (for a window already showing).
    void Place(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Remember(QWidget* w);
    bool Restore(QWidget* w);
    QMargins FrameOf(QWidget* w) const;

    std::unique_ptr<QSettings> settings_;
    // The frame of the last window seen with one; until then a title bar and a border of the
    // usual sizes (a window not yet mapped knows none of its own).
    QMargins lastFrame_{6, 32, 6, 6};
};
