// The window's side of the decoding chain: receive event, decode tick, captions, status panel.
#include "decode_tick.h"

#include "main_window.h"

#include "caption_label.h"
#include "caption_panel.h"
#include "register_text.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>

using namespace lumaret;

namespace {
// The tick decodes only with this much waiting, as the receive event hands bytes on.
bool EnoughToDecode(const PacketDecoder& buffer) { return buffer.size() >= std::size_t(kReceiveThreshold); }
}  // namespace

TickTimer::TickTimer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &TickTimer::timeout);
}

void TickTimer::start() {
    enabled_ = true;
    timer_.start();
}

void TickTimer::stop() {
    enabled_ = false;
    timer_.stop();
}

void TickTimer::park() { timer_.stop(); }

void TickTimer::wake() {
    if (isParked())
        timer_.start();
}

void frmDebugView::serialPort_OnComm() {
    // Below the threshold the bytes wait in the component until a later event.
    if (serialPort.bytesAvailable() >= kReceiveThreshold) {
        rxBuffer.Append(serialPort.readAll());
        if (EnoughToDecode(rxBuffer))
            tickTimer.wake();
    }
}

void frmDebugView::tickTimer_Timer() {
    if (!EnoughToDecode(rxBuffer)) {
        tickTimer.park();
        return;
    }
    // The registers and the status panel reach the screen in one paint, after both changed.
    const CaptionPanel::HoldRepaints hold;
    ParsePacket();
    RefreshRegisters();

    QPointer<frmDebugView> alive(this);
    QCoreApplication::processEvents();
    // The pass may have closed the window or the port; then the panel keeps what it shows.
    if (!alive || alive->unloaded_ || !serialPort.isOpen())
        return;
    UpdateStatusPanel();
    // What is left cannot make a packet yet: rest now rather than wake once more only to
    // find the buffer short. The receive event that fills it wakes the timer as before.
    if (!EnoughToDecode(rxBuffer))
        tickTimer.park();
}

void frmDebugView::ParsePacket() { rxBuffer.ParsePacket(image); }

void frmDebugView::RefreshRegisters() {
    if (!serialPort.isOpen()) {
        for (auto* label : lblByteDisplay)
            label->setCaption(QString());
        for (auto* label : lblWordDisplay)
            label->setCaption(QString());
        return;
    }
    for (int i = 0; i < 3; ++i)
        lblByteDisplay[i]->setCaption(RadixText(image.portBytes[i], displayMode, false));
    lblWordDisplay[0]->setCaption(RadixText(PortWord(image), displayMode, true));
    for (int i = 0; i < 14; ++i) {
        lblByteDisplay[3 + i]->setCaption(RadixText(image.regBytes[i], displayMode, false));
        lblDECdisp[3 + i]->setCaption(DecimalText(image.regBytes[i]));
    }
    for (int j = 0; j < 7; ++j) {
        lblWordDisplay[1 + j]->setCaption(RadixText(image.regWords[j], displayMode, true));
        lblWordDec[1 + j]->setCaption(DecimalText(image.regWords[j]));
    }
}

void frmDebugView::ApplyDisplayMode(std::uint8_t mode) {
    mnuViewDec->setChecked(mode == kDecimal);
    mnuViewHex->setChecked(mode == kHexadecimal);
    mnuViewBin->setChecked(mode == kBinary);
    displayMode = mode;
    RefreshRegisters();
}

void frmDebugView::mnuViewDec_Click() { ApplyDisplayMode(kDecimal); }
void frmDebugView::mnuViewHex_Click() { ApplyDisplayMode(kHexadecimal); }
void frmDebugView::mnuViewBin_Click() { ApplyDisplayMode(kBinary); }

void frmDebugView::UpdateStatusPanel() {
    const ApplianceStatus status = DeriveStatus(image);
    for (int k = 0; k < 16; ++k)
        flagLabels[k]->setOpaque(status.flagLit(k));
    // The box relays out its text even when given the index it shows: most packets keep it.
    if (washModeBox->currentIndex() != status.washMode)
        washModeBox->setCurrentIndex(status.washMode);
    subModeText->setCaption(status.subMode);
    minutesText->setCaption(status.minutesAndLoops);
    temperatureText->setCaption(status.temperature);
    doorText->setCaption(status.door);
}
