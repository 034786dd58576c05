// What a failed serial port operation throws: what went wrong, on which device, in one
// sentence for the user.
#pragma once

#include <QString>

#include <stdexcept>

namespace vantor::core {

// A serial port failure the program reports to the user.
class CommError : public std::runtime_error {
public:
    enum class Kind { NoDevice, PermissionDenied, Busy, BadSettings, Other };

    CommError(Kind kind, QString device, QString detail);
    Kind kind() const { return kind_; }
    QString device() const { return device_; }  // the device path, or "COMn" when there is none
    QString detail() const { return detail_; }  // one sentence for the user

private:
    Kind kind_;
    QString device_;
    QString detail_;
};

}  // namespace vantor::core
