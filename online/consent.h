// The player's acceptance of the privacy policy: the settings store key "Accepted", present once
// the consent screen's accept button was pressed. Only the key's presence counts, whatever text
// it holds. Nothing about the player leaves the device before it is there.
#pragma once

class PrivacyConsent {
  public:
    static constexpr const char* key = "Accepted";
    static constexpr const char* text = "Privacy Policy (GDPR) accepted";

    // Whether the store of the current data directory holds the key.
    static bool Given();
    // Stores the key with its text (saved at once).
    static void Store();
};
