/*
 * Speaks the client side of Telnet with the COM-PORT-OPTION (RFC 2217), to use a serial line
 * behind a network server. begin resets the state and returns the opening offers; feed then splits
 * received bytes into line data and commands. Once the server agrees to the option, the line
 * settings go out, and its answers are compared with what was asked. Differences collect as
 * problem texts until takeProblems, while settled and unanswered tell how far the answers have
 * come. The parser's state outlives each feed call, so a command may be cut anywhere between two
 * reads.
 */
#include "telnet_serial.h"

namespace vantor {

namespace {

// The longest subnegotiation kept: the server's are a few bytes; more is not one of them.
constexpr qsizetype kLongestSub = 64;

QByteArray commandBytes(unsigned char verb, unsigned char option) {
    QByteArray out;
    out.append(char(TelnetSerial::Iac));
    out.append(char(verb));
    out.append(char(option));
    return out;
}

// Indexed by Setting without a range check, so the names must stay in that enum's order;
// unanswered uses the same index for answered_.
const char* settingName(int setting) {
    static const char* const names[] = {"baud rate", "data size", "parity", "stop size", "flow control", "DTR", "RTS"};
    return names[setting];
}

// The cast stops bytes above 0x7f from sign-extending: 00 01 c2 00 gives 115200. More than four
// bytes would push the first ones out, so the caller checks the length.
std::uint32_t bigEndian(std::string_view value) {
    std::uint32_t n = 0;
    for (const char c : value)
        n = (n << 8) | static_cast<unsigned char>(c);
    return n;
}

QString parityName(unsigned v) {
    static const char* const names[] = {"request", "none", "odd", "even", "mark", "space"};
    return v < 6 ? QString::fromLatin1(names[v]) : QString::number(v);
}

QString stopName(unsigned v) {
    switch (v) {
    case 1:
        return QStringLiteral("1");
    case 2:
        return QStringLiteral("2");
    case 3:
        return QStringLiteral("1.5");
    default:
        return QString::number(v);
    }
}

}  // namespace

QByteArray TelnetSerial::begin() {
    state_ = State::Data;
    sub_.clear();
    comPortSent_ = false;
    comPortRefused_ = false;
    for (bool& a : answered_)
        a = false;
    for (auto& side : told_)
        for (bool& t : side)
            t = false;
    problems_.clear();
    said_.clear();
    // The offers count as said before any answer comes, so the server's agreement to them is not
    // answered again; two sides confirming each other's confirmations would never stop.
    told_[0][Binary] = told_[1][Binary] = true;
    told_[0][SuppressGoAhead] = told_[1][SuppressGoAhead] = true;
    told_[0][ComPort] = true;
    return commandBytes(Will, Binary) + commandBytes(Do, Binary) + commandBytes(Will, SuppressGoAhead) +
           commandBytes(Do, SuppressGoAhead) + commandBytes(Will, ComPort);
}

// Appends to data and reply without clearing them, so the caller empties them between calls. A
// 0xff in the line's data arrives doubled: ff ff adds a single 0xff to data.
void TelnetSerial::feed(std::string_view bytes, QByteArray* data, QByteArray* reply) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (state_) {
        case State::Data:
            if (b == Iac)
                state_ = State::Iac;
            else
                data->append(c);
            break;
        case State::Iac:
            if (b == Iac) {
                data->append(c);
                state_ = State::Data;
            } else if (b >= Will && b <= Dont) {
                // The verb waits in verb_ for its option byte, which may come only with the next
                // feed.
                verb_ = b;
                state_ = State::Command;
            } else if (b == Sb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                state_ = State::Data;  // NOP, GA, a break and the like: nothing to do here
            }
            break;
        case State::Command:
            command(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            // Bytes past the limit are dropped but the state stays, so the tail of an overlong
            // subnegotiation is swallowed up to its end mark and does not leak into data.
            if (b == Iac)
                state_ = State::SubIac;
            else if (sub_.size() < kLongestSub)
                sub_.append(c);
            break;
        case State::SubIac:
            if (b == Se) {
                subnegotiation(reply);
                state_ = State::Data;
            } else {
                // IAC IAC within is a 0xff of the value; anything else ends it as broken.
                if (b == Iac && sub_.size() < kLongestSub)
                    sub_.append(c);
                state_ = b == Iac ? State::Sub : State::Data;
            }
            break;
        }
    }
}

// Answers an option only the first time it comes up, which keeps the negotiation from looping. The
// told_ flags are set after a refusal too: a first Do for an unknown option gets Wont, a repeated
// one gets silence.
void TelnetSerial::command(unsigned char verb, unsigned char option, QByteArray* reply) {
    const bool wanted = option == Binary || option == SuppressGoAhead;
    // told_[0]: what this side said it will do; told_[1]: what it asked the server to do.
    switch (verb) {
    case Do:
        if (option == ComPort) {
            // The settings go out once per begin, however often the server repeats its Do.
            if (!comPortSent_) {
                comPortSent_ = true;
                reply->append(settings());
            }
            return;
        }
        if (!told_[0][option])
            reply->append(commandBytes(wanted ? Will : Wont, option));
        told_[0][option] = true;
        return;
    case Dont:
        if (option == ComPort && !comPortRefused_) {
            comPortRefused_ = true;
            problem(QStringLiteral("the server does not take serial settings (it refused the COM-PORT-OPTION): the "
                                   "line stays as the server has it"));
        } else if (option == Binary) {
            problem(QStringLiteral("the server refused binary transmission from this side"));
        }
        return;
    case Will:
        if (!told_[1][option])
            reply->append(commandBytes(wanted ? Do : Dont, option));
        told_[1][option] = true;
        return;
    case Wont:
        if (option == Binary && told_[1][Binary]) {
            // Clearing the flag lets a later Will for binary be answered with Do again.
            told_[1][Binary] = false;
            problem(QStringLiteral("the server refused binary transmission: bytes 0x0d 0x00 may arrive changed"));
        }
        return;
    default:
        return;
    }
}

// Builds seven subnegotiations, one for each entry of answered_. Flow control, DTR and RTS share
// the SetControl code and need one message each, as each message carries one value.
QByteArray TelnetSerial::settings() const {
    QByteArray out;
    const auto sub = [&out](unsigned char code, const QByteArray& value) {
        out.append(char(Iac));
        out.append(char(Sb));
        out.append(char(ComPort));
        out.append(char(code));
        for (const char c : value) {
            out.append(c);
            // A 0xff within a value is doubled, or the server would take it for the start of a
            // command.
            if (static_cast<unsigned char>(c) == Iac)
                out.append(c);
        }
        out.append(char(Iac));
        out.append(char(Se));
    };
    QByteArray baud;
    for (int shift = 24; shift >= 0; shift -= 8)
        baud.append(char((kBaudRate >> shift) & 0xff));
    sub(SetBaudRate, baud);
    sub(SetDataSize, QByteArray(1, char(8)));
    sub(SetParity, QByteArray(1, char(1)));
    sub(SetStopSize, QByteArray(1, char(1)));
    sub(SetControl, QByteArray(1, char(NoFlowControl)));
    sub(SetControl, QByteArray(1, char(DtrOn)));
    sub(SetControl, QByteArray(1, char(RtsOff)));
    return out;
}

void TelnetSerial::subnegotiation(QByteArray* reply) {
    Q_UNUSED(reply);
    // Needs the option and the code; the value after them may be empty, which comPortAnswer allows
    // for.
    if (sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != ComPort)
        return;  // another option's: none was agreed to
    const auto code = static_cast<unsigned char>(sub_[1]);
    comPortAnswer(code, std::string_view(sub_.constData() + 2, std::size_t(sub_.size() - 2)));
}

void TelnetSerial::comPortAnswer(unsigned char code, std::string_view value) {
    // The server answers with the client's code plus 100, so the reply to SetBaudRate (1) comes as
    // 101.
    if (code < 100 + SetBaudRate || code > 100 + SetControl)
        return;  // the line's and modem's state, flow control suspended or resumed: not asked for
    // An empty value reads as 0. For data size, parity and stop size that is reported as a wrong
    // setting; for SetControl it fits no range below and leaves the setting unanswered.
    const unsigned v = value.empty() ? 0 : static_cast<unsigned char>(value[0]);
    switch (code - 100) {
    case SetBaudRate: {
        // A baud rate that is not exactly four bytes long counts as 0, and so is reported as a
        // mismatch.
        const std::uint32_t baud = value.size() == 4 ? bigEndian(value) : 0;
        answered(Baud, baud == kBaudRate ? QString()
                                         : QStringLiteral("the server set the baud rate to %1, not %2: the bytes will "
                                                          "not decode")
                                               .arg(baud)
                                               .arg(kBaudRate));
        return;
    }
    case SetDataSize:
        answered(DataSize, v == 8 ? QString() : QStringLiteral("the server set the data size to %1, not 8").arg(v));
        return;
    case SetParity:
        answered(Parity, v == 1 ? QString() : QStringLiteral("the server set the parity to %1, not none").arg(parityName(v)));
        return;
    case SetStopSize:
        answered(StopSize, v == 1 ? QString() : QStringLiteral("the server set %1 stop bits, not 1").arg(stopName(v)));
        return;
    case SetControl:
        // The value's range tells which of the three control settings is meant: 1 to 3 flow
        // control, 7 to 9 DTR, 10 to 12 RTS. An answer of 2 therefore settles Flow and reports
        // XON/XOFF. Values outside these ranges settle nothing.
        if (v >= 1 && v <= 3)
            answered(Flow, v == NoFlowControl ? QString()
                                              : QStringLiteral("the server kept %1 flow control, not none")
                                                    .arg(v == 2 ? QStringLiteral("XON/XOFF") : QStringLiteral("hardware")));
        else if (v >= 7 && v <= 9)
            answered(Dtr, v == DtrOn ? QString()
                                     : QStringLiteral("the server did not turn DTR on (it answered DTR %1)")
                                           .arg(v == DtrOff ? QStringLiteral("off") : QStringLiteral("unknown")));
        else if (v >= 10 && v <= 12)
            answered(Rts, v == RtsOff ? QString()
                                      : QStringLiteral("the server did not turn RTS off (it answered RTS %1)")
                                            .arg(v == RtsOn ? QStringLiteral("on") : QStringLiteral("unknown")));
        return;
    default:
        return;
    }
}

void TelnetSerial::answered(Setting setting, const QString& text) {
    if (answered_[setting])
        return;  // a second answer (the server telling again) changes nothing said
    // Marked even when the answer is a wrong setting: answered_ means the server has replied, not
    // that it complied.
    answered_[setting] = true;
    if (!text.isEmpty())
        problem(text);
}

// said_ keeps each text until the next begin, while takeProblems empties problems_; a repeated
// problem is thus not reported again after the caller has taken it.
void TelnetSerial::problem(const QString& text) {
    if (said_.contains(text))
        return;
    said_.append(text);
    problems_.append(text);
}

QStringList TelnetSerial::takeProblems() {
    QStringList out;
    out.swap(problems_);
    return out;
}

// A refused option counts as settled, since no settings were agreed to and waiting for their
// answers would not end. True does not mean the line is set as asked; the problems tell that.
bool TelnetSerial::settled() const {
    if (comPortRefused_)
        return true;
    for (const bool a : answered_)
        if (!a)
            return false;
    return true;
}

// Names what is still open for a message, such as "DTR, RTS"; empty exactly when settled is true.
QString TelnetSerial::unanswered() const {
    QStringList names;
    if (!comPortRefused_)
        for (int s = 0; s < SettingCount; ++s)
            if (!answered_[s])
                names.append(QLatin1String(settingName(s)));
    return names.join(QStringLiteral(", "));
}

}  // namespace vantor
