// Tovrin's only window: the settings word, its two bytes, the eight flag
// lights and the time in minutes, with three buttons converting between them.
#pragma once

#include <QWidget>
#include <QtGlobal>

class QEvent;
class QFrame;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;

class Form1 : public QWidget
{
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);

    // The program's icon, rendered from its SVG at the usual sizes.
    static QIcon TovrinIcon();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();

    void Form_Load();

    // Key filters: KeyAscii 0 discards the typed character.
    void Text1_KeyPress(qint16 &KeyAscii);
    void Text2_KeyPress(int Index, qint16 &KeyAscii);
    void Text3_KeyPress(qint16 &KeyAscii);

    // Change handlers keep the binary labels in step with their fields.
    void Text1_Change();
    void Text2_Change(int Index);

    // Key-up clamps.
    void Text1_KeyUp();
    void Text2_KeyUp(int Index);
    void Text3_KeyUp();

    void Label2_Click(int Index);
    void Command1_Click(int Index);

    void SplitWord();
    void ShowSettingBits(quint8 value);

    bool IsLit(int Index) const;
    void SetLit(int Index, bool lit);

    // Runs the key-press handler of a field; false when it is not one.
    bool RunKeyPress(QObject *field, qint16 &KeyAscii);
    bool RunKeyUp(QObject *field);

    QPushButton *Command1[3] = {};
    QLabel *Label2[9] = {}; // 0 "Time in mins"; 1 to 8 the lights, FlagLight each
    QLineEdit *Text3 = nullptr;
    QFrame *Frame2 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label1[2] = {};
    QLabel *Label4 = nullptr;
    QLineEdit *Text2[2] = {};
    QLabel *Label5[2] = {};
};
