#pragma once

#include "console/core/ConsolePrompts.h"
#include "console/core/RepairDatabase.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace console_test {

// The console's message box with its answers given in advance: each box
// takes the next answer (mrOk when none is left) and is recorded.
class ScriptedPrompts : public console::IConsolePrompts {
public:
    struct Shown {
        std::string text;
        console::TMsgDlgType type;
        console::TMsgDlgButtons buttons;
        int helpContext;
    };

    explicit ScriptedPrompts(std::deque<console::TModalResult> answers = {})
        : answers_(std::move(answers)) {}

    console::TModalResult MessageDlg(const std::string& text, console::TMsgDlgType type,
                                     console::TMsgDlgButtons buttons, int helpContext) override {
        shown.push_back({text, type, buttons, helpContext});
        if (onShow)
            onShow(text);
        if (answers_.empty())
            return console::mrOk;
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : shown)
            texts.push_back(box.text);
        return texts;
    }

    std::vector<Shown> shown;
    // Runs while a box is up (the parent acting meanwhile).
    std::function<void(const std::string& text)> onShow;

private:
    std::deque<console::TModalResult> answers_;
};

// The progress window as a list of what was asked of it.
class RecordingProgress : public console::IProgressDisplay {
public:
    void ShowProgress(const std::string& title, int kind) override {
        shown = true;
        calls.push_back("show " + title + " " + std::to_string(kind));
    }
    void SetProgress(const std::string&, double fraction) override {
        bar.push_back(fraction);
        if (onBar)
            onBar(fraction);
    }
    void SetTotalProgress(const std::string&, double fraction) override {
        total.push_back(fraction);
    }
    void HideProgress() override {
        shown = false;
        calls.push_back("hide");
    }
    bool IsProgressShown() const override { return shown; }

    bool shown = false;
    std::vector<std::string> calls;
    std::vector<double> bar;
    std::vector<double> total;
    // Runs at each report of the first bar (work done during the repair).
    std::function<void(double fraction)> onBar;
};

} // namespace console_test
