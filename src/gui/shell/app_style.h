#pragma once
// CAppStyle: the application's style over the platform's. Scroll bars draw their thumb
// darker than the groove, so that its place and size read at a glance.

#include <QProxyStyle>

class CAppStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    // Puts the style on the application once.
    static void Install();
};
