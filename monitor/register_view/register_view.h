// The register view (the main window's client area): the flag bar, the status texts over
// the wash-mode box, the PORT and port-byte rows and the register panel with its bands,
// each caption a widget of its own placed from the window's twip table.
#pragma once

#include <QAccessible>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QComboBox;

namespace vantor::core {
struct ApplianceStatus;
struct RegisterImage;
}  // namespace vantor::core

namespace lumaret {

class Caption;
class FlagLamp;
class RegisterGroup;

class RegisterView : public QWidget, public QAccessible::ActivationObserver {
    Q_OBJECT
public:
    explicit RegisterView(QWidget* parent = nullptr);
    ~RegisterView() override;

    // The radix captions in displayMode and the decimal captions; with the port closed the
    // radix captions are blank and the decimal captions keep what they show.
    void refreshRegisters(const vantor::core::RegisterImage& image, std::uint8_t displayMode, bool portOpen);
    // The flags, the wash mode and the status texts.
    void updateStatusPanel(const vantor::core::ApplianceStatus& status);
    void clearStatusTexts();

    QComboBox* washModeBox() const { return washModeBox_; }
    const std::vector<RegisterGroup*>& registers() const { return registers_; }

    // A client starts to listen: each register's name is made from its captions.
    void accessibilityActiveChanged(bool active) override;

private:
    void buildLayout();

    QComboBox* washModeBox_ = nullptr;
    std::vector<RegisterGroup*> registers_;

    // The value captions; unused slots stay null.
    std::array<Caption*, 17> byteValues_{};    // 0 DIRS, 1 PINS-out, 2 PINS-in, 3+i B(i)
    std::array<Caption*, 8> wordValues_{};     // 0 PORT, 1+j W(j)
    std::array<Caption*, 17> byteDecimals_{};  // 3+i B(i)
    std::array<Caption*, 8> wordDecimals_{};   // 1+j W(j)
    std::array<FlagLamp*, 16> flags_{};        // flag k is bit k of W0
    Caption* subModeText = nullptr;
    Caption* minutesText = nullptr;  // minutes and loops
    Caption* temperatureText = nullptr;
    Caption* doorText = nullptr;
};

}  // namespace lumaret
