// Lumaret's main window: register captions, status panel, menus and the serial port.
#pragma once

#include "decode_tick.h"
#include "decoder.h"
#include "register_display.h"
#include "serial_port.h"
#include "status_panel.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QWidget>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <cstdint>

class QAction;
class QComboBox;
class QFrame;
class QMenu;

// A caption with the looks the window needs: a back colour that shows only while the
// background is opaque, an optional single-line border, fixed or self-sizing geometry.
// It paints its own text: dozens of captions change on every tick, and a full label
// re-lays out and repaints far more than a line of text needs.
class CaptionLabel : public QWidget {
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget* parent = nullptr);

    void setCaption(const QString& text);
    QString caption() const { return text_; }
    QString text() const { return text_; }
    void setText(const QString& text) { setCaption(text); }

    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    void setBackColor(const QColor& color);
    QColor backColor() const { return backColor_; }
    void setBorder(bool single);
    bool hasBorder() const { return border_; }
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }
    // Wraps at blanks inside the fixed size.
    void setWordWrap(bool on);
    bool wordWrap() const { return wordWrap_; }
    // Self-sizing labels grow or shrink to their text from their top-left corner.
    void setAutoSize(bool on);
    bool autoSize() const { return autoSize_; }

    QSize sizeHint() const override;
    // Where the text goes: inside the border, if there is one.
    QRect textRect() const { return rect().marginsRemoved(margins()); }

signals:
    void clicked();

protected:
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QMargins margins() const;
    void TextChanged();

    QString text_;
    // The captions are short Latin text: glyphs looked up straight from the font, without
    // the shaping and line layout that general text needs and that dominates a repaint.
    void EnsureGlyphs() const;
    mutable QRawFont rawFont_;
    mutable QGlyphRun glyphs_;
    mutable qreal glyphsWidth_ = 0;
    mutable bool glyphsReady_ = false;
    bool opaque_ = false;
    bool border_ = false;
    bool autoSize_ = false;
    bool wordWrap_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
    QColor backColor_;
};

// Where the monitor keeps its files; tests point these at temporary folders.
struct LumaretPaths {
    QString programDir;     // the folder of the executable
    QString userConfigDir;  // per-user fallback for the settings file
    QString portsDir;       // COMn links
    static LumaretPaths Defaults();
};

class frmDebugView : public QMainWindow {
    Q_OBJECT
public:
    explicit frmDebugView(const LumaretPaths& paths = LumaretPaths::Defaults(), QWidget* parent = nullptr);
    ~frmDebugView() override;

    // Answers of the port dialog.
    std::uint8_t vantorPortNum = 0;
    bool vantorOpen = false;

    // Receive buffer and register image.
    lumaret::PacketDecoder rxBuffer;
    lumaret::RegisterImage image;
    std::uint8_t displayMode = lumaret::kDecimal;

    lumaret::MSComm MSComm1;
    TickTimer Timer1;

    // Control arrays, indexed as their captions are numbered; unused slots stay null.
    std::array<CaptionLabel*, 17> lblByteDisplay{};  // 0 DIRS, 1 PINS-out, 2 PINS-in, 3+i B(i)
    std::array<CaptionLabel*, 8> lblWordDisplay{};   // 0 PORT, 1+j W(j)
    std::array<CaptionLabel*, 17> lblDECdisp{};      // 3+i B(i)
    std::array<CaptionLabel*, 8> lblWordDec{};       // 1+j W(j)
    std::array<CaptionLabel*, 8> lblWordReg{};       // 0 "PORT", 1+j "Wj"
    std::array<CaptionLabel*, 14> lblByteReg{};      // k "Bk"
    CaptionLabel* lblDirs = nullptr;
    CaptionLabel* lblPinsOut = nullptr;
    CaptionLabel* lblPinsIn = nullptr;
    std::array<CaptionLabel*, 12> Label1{};          // annotations
    std::array<CaptionLabel*, 16> Label2{};          // flags, k = bit k of W0
    std::array<CaptionLabel*, 3> Label3{};           // sub-mode, minutes:loops, temperature
    CaptionLabel* Label4 = nullptr;                  // door
    QComboBox* Combo1 = nullptr;                     // wash mode
    QWidget* Frame1 = nullptr;                       // register panel
    QWidget* Frame2 = nullptr;                       // flag bar
    std::array<QFrame*, 3> Shape1{};                 // bands behind rows

    QMenu* mnuFile = nullptr;
    QAction* mnuFileOpen = nullptr;
    QAction* mnuFileClose = nullptr;
    QAction* mnuSep1 = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuViewDec = nullptr;
    QAction* mnuViewHex = nullptr;
    QAction* mnuViewBin = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpContents = nullptr;

    const LumaretPaths& paths() const { return paths_; }
    // The settings file in use: beside the program, else in the per-user folder.
    QString settingsPath() const;

    // Public so the rest of the program can ask, as the window's other operations do.
    bool FileExists(const QString& sFName) const;

    // Commands and events.
    void mnuFileOpen_Click();
    void mnuFileClose_Click();
    void mnuFileExit_Click();
    void mnuViewDec_Click();
    void mnuViewHex_Click();
    void mnuViewBin_Click();
    void mnuHelpContents_Click();
    void MSComm1_OnComm();
    void MSComm1_PortLost(const QString& reason);
    void Timer1_Timer();

    // Runs shut-down once, whichever way the program ends.
    void Form_Unload();
    bool isUnloaded() const { return unloaded_; }

    void ParsePacket();
    void RefreshRegisters();
    void UpdateStatusPanel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void Form_Load();
    void ApplyDisplayMode(std::uint8_t mode);

    LumaretPaths paths_;
    bool unloaded_ = false;
};
