// KW::Facebook: the social-network hook. Inert on this platform: nobody is
// ever logged in and nothing is posted.
#pragma once

namespace KW {

class Facebook {
public:
    static Facebook& Access() {
        static Facebook instance;
        return instance;
    }
    bool IsLoggedIn() const { return false; }
};

}  // namespace KW
