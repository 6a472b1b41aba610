#pragma once

#include <QWidget>

#include <vector>

#include "ui/parameters/parameter_box.h"

namespace kv3 {

/// `parpic`: the surface that holds the parameter rows, RGB (192,192,255),
/// with each row's chamfered box drawn behind its widgets.
class ParameterSurface : public QWidget {
    Q_OBJECT
public:
    struct Box {
        BgrColour colour;
        QRect pixels;
    };

    explicit ParameterSurface(QWidget* parent = nullptr);

    void setBoxes(std::vector<Box> boxes);
    const std::vector<Box>& boxes() const { return m_boxes; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Box> m_boxes;
};

}  // namespace kv3
