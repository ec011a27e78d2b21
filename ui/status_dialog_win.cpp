/*
 * Runs the status window: setup, the progress bar and shutdown blocking. OnInitDialog shows the
 * looked-up status text, sets the bar's range to 0..kProgressRange and fits the icons.
 * SetUpdateUnderWay records the flag and tells Windows only once a window handle exists.
 * TellShutdownScreen then either blocks shutdown, giving the status text as the reason, or allows
 * it again.
 */
#include "ui/status_dialog_win.h"

#include <commctrl.h>

#include <string>
#include <utility>

#include "config/message_keys.h"
#include "platform/shutdown_block_win.h"
#include "platform/window_services_win.h"
#include "resource.h"

CStatusDlg::CStatusDlg(HWND parent, MessageLookup messages)
    : CDialog(IDD_STATUS, parent), m_messages(std::move(messages)) {}

BOOL CStatusDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::string text = m_messages ? m_messages(message_key::kStatus) : std::string();
    SetDlgItemText(IDC_STATUS_TEXT, text.c_str());
    ::SendMessageA(GetDlgItem(IDC_STATUS_PROGRESS), PBM_SETRANGE32, 0, kProgressRange);
    platform::FitDialogIcons(m_hWnd, IDI_APP, m_icon);
    // The flag may have been set before the window existed, when nothing could be told to Windows
    // yet.
    if (m_underWay) TellShutdownScreen();
    return TRUE;
}

void CStatusDlg::OnDpiChanged() { platform::FitDialogIcons(m_hWnd, IDI_APP, m_icon); }

void CStatusDlg::SetUpdateUnderWay(bool underWay) {
    // Setting the value it already has does nothing.
    if (underWay == m_underWay) return;
    m_underWay = underWay;
    if (m_hWnd != nullptr) TellShutdownScreen();
}

void CStatusDlg::TellShutdownScreen() {
    if (m_underWay) {
        // (Where the system can't show a reason, the answer still counts.)
        platform::LastErrorKeeper keep;
        std::string text = m_messages ? m_messages(message_key::kStatus) : std::string();
        platform::BlockShutdownWithReason(m_hWnd, text);
    } else {
        platform::AllowShutdown(m_hWnd);
    }
}

void CStatusDlg::SetProgress(int thousandths) {
    // Positions are clamped into 0..1000, so 1200 becomes 1000 and -5 becomes 0.
    if (thousandths > kProgressRange) thousandths = kProgressRange;
    if (thousandths < 0) thousandths = 0;
    ::SendMessageA(GetDlgItem(IDC_STATUS_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(thousandths),
                   0);
}
