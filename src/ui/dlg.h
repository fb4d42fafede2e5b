// The text-mode toolkit: screen primitives, push buttons and message boxes,
// pick lists, scroll bars and list dialogs.
#pragma once
#include "ui/screen.h"
#include "ui/msgbox.h"
#include "ui/list.h"
#include "ui/dialog.h"
