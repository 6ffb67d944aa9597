#pragma once
// The board window state lives with the model, where the canvas and the assistant reach it.
#include "model/BoardUI.h"
