// The client side of a telnet connection to a serial port server with the COM-PORT-OPTION
// (RFC 2217, ser2net's telnet(rfc2217) accepter): it asks for BINARY both ways and
// SUPPRESS-GO-AHEAD, sets the line to 4800 8N1, no flow control, DTR on and RTS off, takes the
// server's telnet commands out of the stream (IAC IAC is a data byte 0xff) and answers the
// options it does not want with a polite refusal. Bytes in, bytes out: the connection is the
// caller's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>

namespace vantor {

class TelnetSerial {
public:
    enum Byte : unsigned char {
        Se = 240,
        Sb = 250,
        Will = 251,
        Wont = 252,
        Do = 253,
        Dont = 254,
        Iac = 255,
    };
    enum Option : unsigned char { Binary = 0, SuppressGoAhead = 3, ComPort = 44 };
    // The COM-PORT-OPTION commands sent; the server answers each with it plus 100.
    enum ComPortCommand : unsigned char { SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5 };
    enum Control : unsigned char { NoFlowControl = 1, DtrOn = 8, DtrOff = 9, RtsOn = 11, RtsOff = 12 };
    static constexpr std::uint32_t kBaudRate = 4800;

    // Starts over, as for a new connection; what to send first: the options asked for.
    QByteArray begin();
    // These bytes came from the server: the data bytes among them are appended to *data and
    // what it is to be answered to *reply.
    void feed(std::string_view bytes, QByteArray* data, QByteArray* reply);
    // What the server refused or set otherwise since the last call, a sentence each
    // ("the server set the baud rate to 9600, not 4800").
    QStringList takeProblems();
    // Every line setting has been answered (or the option refused: nothing more comes).
    bool settled() const;
    // The settings not answered so far, for a message: "DTR, RTS".
    QString unanswered() const;

private:
    enum class State { Data, Iac, Command, Sub, SubIac };
    enum Setting { Baud, DataSize, Parity, StopSize, Flow, Dtr, Rts, SettingCount };

    void command(unsigned char verb, unsigned char option, QByteArray* reply);
    void subnegotiation(QByteArray* reply);
    void comPortAnswer(unsigned char code, std::string_view value);
    void answered(Setting setting, const QString& problem);
    QByteArray settings() const;
    void problem(const QString& text);

    State state_ = State::Data;
    unsigned char verb_ = 0;
    QByteArray sub_;
    bool comPortSent_ = false;
    bool comPortRefused_ = false;
    bool answered_[SettingCount] = {};
    // Options the server has been told yes or no about, so that a repeated offer is not
    // answered again and again (a telnet loop).
    bool told_[2][256] = {};
    QStringList problems_;
    QStringList said_;  // each problem once a connection
};

}  // namespace vantor
