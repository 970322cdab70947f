// SPDX-License-Identifier: GPL-3.0-or-later
// KW::SocialHook: the social-network hook. Inert on this platform: nobody is
// ever logged in, a login request changes nothing and nothing is posted. The
// game still goes through it, so a platform with a network of its own only
// has to fill this class in.
#pragma once

namespace KW {

class SocialHook {
public:
    static SocialHook& Access() {
        static SocialHook instance;
        return instance;
    }

    bool IsLoggedIn() const { return false; }
    // Would open the network's login (or log out); there is no network.
    void ToggleLogin() {}
    // Callers clear the post state before publishing.
    void ClearPostState() { post_state = 0; }
    int PostState() const { return post_state; }
    // Returns whether the post was handed to the network: never here.
    bool Publish(const char* /*appDescription*/, const char* /*title*/, const char* /*text*/,
                 const char* /*link*/, const char* /*icon*/) {
        return false;
    }

private:
    int post_state = 0;
};

}  // namespace KW
