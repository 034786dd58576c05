// Tovrin's only window: the settings word, its two bytes, the eight flag
// lights and the time in minutes, with three buttons converting between them.
#pragma once

#include <QWidget>
#include <QtGlobal>

class FlagLight;
class QEvent;
class QFrame;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;

// The converter's window. Its controls carry object names (wordEdit,
// processWordButton, wrlyLight...) by which tests and tools find them.
class ConverterWindow : public QWidget {
    Q_OBJECT

public:
    explicit ConverterWindow(QWidget* parent = nullptr);

    // The program's icon, rendered from its SVG at the usual sizes.
    static QIcon tovrinIcon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();

    // The fields' first texts, as the window opens.
    void setStartTexts();

    // Key filters of the word, byte and minutes fields: a code of 0 discards
    // the typed character.
    void filterWordKey(qint16& code);
    void filterByteKey(qint16& code);
    void filterMinutesKey(qint16& code);

    // Keep the binary labels in step with their fields.
    void onWordChanged();
    void onByteChanged(int byte);

    // Clamps run when a key comes up: a value over the field's limit becomes
    // the limit.
    void clampWord();
    void clampByte(int byte);
    void clampMinutes();

    // Clicks on a light, or on the "Time in mins" caption, which toggles too.
    void toggleLight(int bit);
    void toggleMinutesCaption();

    // The three buttons: Process Word, Process Bytes, Process Bits + Mins.
    void convertWord();
    void convertBytes();
    void convertBitsAndMinutes();

    void splitWord();
    void showSettingBits(quint8 value);

    // A paste into a field (Ctrl+V, the context menu's Paste, a middle click, a drop): a
    // number in the monitor's notation that fits the field replaces its text as the decimal,
    // as if typed; anything else is refused whole, with a beep and the reason told.
    void pasteInto(QLineEdit* edit, const QString& text);
    // The beep, and the reason as the field's accessible description (which a screen reader
    // speaks when it changes on the focused field) and as a tip beside the field.
    void refusePaste(QLineEdit* edit, const QString& reason);
    // The field's own menu, with its Paste going through pasteInto.
    void showFieldMenu(QLineEdit* edit, const QPoint& globalPos);
    // The word, byte or minutes field the object is; null when it is none.
    QLineEdit* numberEdit(QObject* object) const;

    // Runs the key filter of a field; false when it is not one.
    bool filterFieldKey(QObject* field, qint16& code);
    // Runs the key-up clamp of a field; false when it is not one.
    bool clampField(QObject* field);

    QPushButton* processButtons[3] = {};  // Process Word, Process Bytes, Process Bits + Mins
    QLabel* minutesCaption = nullptr;     // "Time in mins"
    QLineEdit* minutesEdit = nullptr;
    QFrame* lightBar = nullptr;      // the red bar under the lights
    FlagLight* flagLights[8] = {};   // bit 0 to bit 7
    QGroupBox* wordGroup = nullptr;  // the word and its two bytes
    QLabel* wordCaption = nullptr;   // "Word 0"
    QLineEdit* wordEdit = nullptr;
    QLabel* wordBitsLabel = nullptr;     // the word in binary
    QLabel* byteCaptions[2] = {};        // the low byte, the high byte
    QLabel* byteRolesCaption = nullptr;  // "Settings ... Time Count"
    QLineEdit* byteEdits[2] = {};        // 0 the low byte, 1 the high byte
    QLabel* byteBitsLabels[2] = {};      // each byte in binary
};
