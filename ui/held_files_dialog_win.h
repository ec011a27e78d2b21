// The box that asks to close the programs holding files the update
// replaces: over the status window, the program's icon, the files and who
// holds them, Retry and Cancel. It looks at the files again on a timer of
// its own and goes by itself once none is held. What is held, and what an
// answer means, is decided by its owner; the box only shows and asks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/framework_win.h"
#include "platform/handles_win.h"
#include "platform/window_services_win.h"
#include "ui/held_files_text.h"

class CHeldFilesDlg : public CDialog {
public:
    // Asked every `everyMs` while the box shows: the files still held.
    // None: the box goes by itself.
    using LookAgain = std::function<std::vector<HeldFileLine>()>;

    CHeldFilesDlg(HWND parent, std::string caption, std::vector<HeldFileLine> held,
                  LookAgain lookAgain, unsigned everyMs);
    const char* GetRuntimeClassName() const override { return "CHeldFilesDlg"; }
    const MessageMap* GetMessageMap() const override;
    // DoModal answers IDRETRY or IDCANCEL (the user's), or IDOK once every
    // file is free.
    BOOL OnInitDialog() override;
    void OnDpiChanged() override;
    void OnTimer(UINT_PTR id) override;
    void OnCancel() override;

private:
    void OnRetry();
    void EndWith(INT_PTR result);

    std::string m_caption;
    std::vector<HeldFileLine> m_held;
    LookAgain m_lookAgain;
    unsigned m_everyMs;
    platform::WindowTimer m_timer;
    platform::IconHandle m_icon;  // the icon at the window's scale

    static const MessageMapEntry s_entries[];
    static const MessageMap s_messageMap;
};
