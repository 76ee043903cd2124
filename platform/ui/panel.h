#pragma once
// TPanel: a container with the platform's bevels (an outer and an inner frame, each raised,
// lowered or none, drawn as light and shadow lines) and a caption drawn in its middle. Children
// sit at positions relative to the panel's top-left corner.
#include "platform/ui/controls.h"
#include <QWidget>

enum class TPanelBevel { bvNone, bvLowered, bvRaised };

class TPanel : public TControl<QWidget> {
public:
    TPanel(TComponent* owner, QWidget* parent);

    UnicodeString Caption() const { return caption_; }
    void SetCaption(const UnicodeString& caption);
    TPanelBevel BevelInner() const { return inner_; }
    void SetBevelInner(TPanelBevel b);
    TPanelBevel BevelOuter() const { return outer_; }
    void SetBevelOuter(TPanelBevel b);
    int BevelWidth() const { return bevelWidth_; }
    int BorderWidth() const { return borderWidth_; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);

    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UnicodeString caption_;
    TPanelBevel inner_ = TPanelBevel::bvNone;
    TPanelBevel outer_ = TPanelBevel::bvRaised;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TAlignment alignment_ = TAlignment::taCenter;
};
