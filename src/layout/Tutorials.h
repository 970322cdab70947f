// KW::Tutorials: one-time hint windows shown over the game.
//
// A game registers hints by id and name and triggers them; the manager
// queues them, shows the front one, waits for the player and remembers in
// "tutorials.dat" which were shown. Pipwhirl registers no hints, so here the
// manager stays idle: nothing is queued, shown or written.
#pragma once

namespace KW {

class Input;
class Layout;

class Tutorials {
public:
    static Tutorials& Access();

    // Nothing is registered, so there is nothing to read or write and both
    // report false (no file touched).
    bool Load() { return false; }
    bool Save() { return false; }
    // Returns whether a hint is being shown.
    bool Update(float, Input*, Layout*) { return false; }
    void Render() {}
    void ReloadLayouts() {}
    void Dismiss() {}
    void ClearQueue() {}
    // While a shown hint blocks layout input the states give their layouts
    // none.
    bool IsInputBlocked() const { return false; }
};

}  // namespace KW
