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

// The converter's window; Form1 in the design. Its controls keep the
// design's names as object names (Text1, Label2_3...), for tests and tools.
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

    // The fields' first texts (Form_Load).
    void setStartTexts();

    // Key filters (Text1_KeyPress, Text2_KeyPress, Text3_KeyPress): a code of
    // 0 discards the typed character.
    void filterWordKey(qint16& code);
    void filterByteKey(qint16& code);
    void filterMinutesKey(qint16& code);

    // Keep the binary labels in step with their fields (Text1_Change,
    // Text2_Change).
    void onWordChanged();
    void onByteChanged(int byte);

    // Key-up clamps (Text1_KeyUp, Text2_KeyUp, Text3_KeyUp).
    void clampWord();
    void clampByte(int byte);
    void clampMinutes();

    // Clicks on Label2: a light, or "Time in mins", which is Label2(0).
    void toggleLight(int bit);
    void toggleMinutesCaption();

    // The three buttons (Command1_Click with index 0, 1 and 2).
    void convertWord();
    void convertBytes();
    void convertBitsAndMinutes();

    void splitWord();
    void showSettingBits(quint8 value);

    // Runs the key filter of a field; false when it is not one.
    bool filterFieldKey(QObject* field, qint16& code);
    // Runs the key-up clamp of a field; false when it is not one.
    bool clampField(QObject* field);

    QPushButton* convertButtons[3] = {};  // Command1: Process Word, Bytes, Bits + Mins
    QLabel* minutesCaption = nullptr;     // Label2(0) "Time in mins"
    QLineEdit* minutesField = nullptr;    // Text3
    QFrame* lightBar = nullptr;           // Frame2
    FlagLight* flagLights[8] = {};        // Label2(1) to Label2(8): bit 0 to bit 7
    QGroupBox* wordGroup = nullptr;       // Frame1: the word and its two bytes
    QLabel* wordCaption = nullptr;        // Label3 "Word 0"
    QLineEdit* wordField = nullptr;       // Text1
    QLabel* wordBitsLabel = nullptr;      // Label6
    QLabel* byteCaptions[2] = {};         // Label1: the low byte, the high byte
    QLabel* byteRolesCaption = nullptr;   // Label4 "Settings ... Time Count"
    QLineEdit* byteFields[2] = {};        // Text2: 0 the low byte, 1 the high byte
    QLabel* byteBitsLabels[2] = {};       // Label5
};
