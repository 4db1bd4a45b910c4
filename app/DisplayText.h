#pragma once
// The display decoding of raw names lives with the platform's toolkit services, so that the
// platform's own dialogs show names the same way as the window does.
#include "platform/DisplayText.h"
