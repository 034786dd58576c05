// A panel of the monitor's window (the client area, the register panel, the flag bar): an area of
// the register view with a back colour, filled bands beneath its captions, and the captions
// themselves. It is not a widget; the view paints every group in one pass, in the order they
// were made. To assistive technology it is a group holding its captions.
#pragma once

#include <QColor>
#include <QObject>
#include <QRect>

#include <vector>

namespace lumaret {

class Caption;
class RegisterView;

class CaptionGroup : public QObject {
    Q_OBJECT
public:
    // geometry is in the view; back invalid leaves what lies beneath showing (a layer of
    // captions over the groups made before it).
    CaptionGroup(RegisterView* view, const QString& name, const QRect& geometry, const QColor& back = QColor());

    struct Band {
        QRect geometry;  // in the group
        QColor fill;     // outlined with a thin black line
    };
    // A rectangle filled and outlined, beneath every caption.
    void addBand(const QRect& geometry, const QColor& fill);

    RegisterView* view() const { return view_; }
    QRect geometry() const { return geometry_; }
    QColor backColor() const { return back_; }
    const std::vector<Band>& bands() const { return bands_; }
    const std::vector<Caption*>& captions() const { return captions_; }
    void setAccessibleName(const QString& name) { accessibleName_ = name; }
    QString accessibleName() const { return accessibleName_; }

private:
    friend class Caption;
    void addCaption(Caption* caption);

    RegisterView* view_;
    QRect geometry_;
    QColor back_;
    std::vector<Band> bands_;
    std::vector<Caption*> captions_;
    QString accessibleName_;
};

}  // namespace lumaret
