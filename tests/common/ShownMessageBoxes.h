#pragma once

#include "platform/notify/MessageBox.h"

#include <string>
#include <vector>

namespace testing_support {

// While it lives, message boxes are not shown: each one's text is kept in
// Texts and it is answered OK.
class ShownMessageBoxes {
public:
    ShownMessageBoxes() {
        platform::SetMessageBoxPresenter(
            [this](const std::string& text, const std::string&, unsigned) {
                Texts.push_back(text);
                return platform::IDOK;
            });
    }
    ~ShownMessageBoxes() { platform::SetMessageBoxPresenter({}); }
    ShownMessageBoxes(const ShownMessageBoxes&) = delete;
    ShownMessageBoxes& operator=(const ShownMessageBoxes&) = delete;

    std::vector<std::string> Texts;
};

} // namespace testing_support
