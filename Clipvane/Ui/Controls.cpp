#include "Clipvane/Ui/Controls.hpp"

namespace clipvane::ui {

double labelPointSize(ControlSize size) {
    switch (size) {
        case ControlSize::Mini:
            return 9.0;
        case ControlSize::Small:
            return 11.0;
        case ControlSize::Regular:
            return 13.0;
        case ControlSize::Large:
            return 15.0;
    }
    return 13.0;
}

int controlHeight(ControlSize size) {
    switch (size) {
        case ControlSize::Mini:
            return 16;
        case ControlSize::Small:
            return 20;
        case ControlSize::Regular:
            return 24;
        case ControlSize::Large:
            return 30;
    }
    return 24;
}

}  // namespace clipvane::ui
