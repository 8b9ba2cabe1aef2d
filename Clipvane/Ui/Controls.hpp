#pragma once

// The control sizes the views name (mini, small, regular, large), shared by the kit's controls.
namespace clipvane::ui {

enum class ControlSize { Mini, Small, Regular, Large };

// The default label size in points for a control size: 9, 11, 13, 15.
double labelPointSize(ControlSize size);
// The height of a bordered or prominent button of that size: 16, 20, 24, 30.
int controlHeight(ControlSize size);

}  // namespace clipvane::ui
