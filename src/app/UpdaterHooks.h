#pragma once
// Gives the updater what it shows the user: its alerts and its notification.

namespace corkle {

class Updater;

void connectUpdater(Updater &updater);

} // namespace corkle
