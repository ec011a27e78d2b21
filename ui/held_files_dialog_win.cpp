/*
 * Shows the held-files box. On init it sets the caption, the list text and the icon, centres
 * itself, comes to the front, and starts the look-again timer only when a lookup was given. Each
 * tick asks the lookup again: an empty answer ends the box with IDOK, and a list of another length
 * replaces the shown one. Retry and Cancel end it with their own codes, and every end goes through
 * EndWith, which stops the timer before the dialog closes.
 */
#include "ui/held_files_dialog_win.h"

#include <utility>

#include "resource.h"

namespace {

constexpr UINT_PTR kLookAgainTimer = 1;

}  // namespace

// Routes a click on IDRETRY to OnRetry; the member is cast to the map's CDialog member type.
const MessageMapEntry CHeldFilesDlg::s_entries[] = {
    {BN_CLICKED, IDRETRY, static_cast<void (CDialog::*)()>(&CHeldFilesDlg::OnRetry)},
};
const MessageMap CHeldFilesDlg::s_messageMap = {nullptr, s_entries,
                                                sizeof s_entries / sizeof s_entries[0]};

CHeldFilesDlg::CHeldFilesDlg(HWND parent, std::string caption, std::vector<HeldFileLine> held,
                             LookAgain lookAgain, unsigned everyMs)
    : CDialog(IDD_HELD_FILES, parent),
      m_caption(std::move(caption)),
      m_held(std::move(held)),
      m_lookAgain(std::move(lookAgain)),
      m_everyMs(everyMs) {}

const MessageMap* CHeldFilesDlg::GetMessageMap() const { return &s_messageMap; }

BOOL CHeldFilesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(m_caption.c_str());
    SetDlgItemText(IDC_HELD_LIST, held_files_text::ListText(m_held).c_str());
    platform::FitDialogIcons(m_hWnd, IDI_APP, m_icon);
    CenterWindow();
    SetForegroundWindow();
    // Without its timer the box still answers Retry and Cancel.
    if (m_lookAgain) m_timer.Start(m_hWnd, kLookAgainTimer, m_everyMs);
    return TRUE;
}

// Fits the icon again for the window's new scale, as OnInitDialog first did.
void CHeldFilesDlg::OnDpiChanged() { platform::FitDialogIcons(m_hWnd, IDI_APP, m_icon); }

void CHeldFilesDlg::OnTimer(UINT_PTR id) {
    // Ticks of any other timer, or with no lookup, are ignored.
    if (id != kLookAgainTimer || !m_lookAgain) return;
    std::vector<HeldFileLine> held = m_lookAgain();
    if (held.empty()) {
        EndWith(IDOK);
        return;
    }
    // Only a change is drawn again: the list would flicker every look.
    if (held.size() == m_held.size()) return;
    m_held = std::move(held);
    SetDlgItemText(IDC_HELD_LIST, held_files_text::ListText(m_held).c_str());
}

void CHeldFilesDlg::OnRetry() { EndWith(IDRETRY); }

void CHeldFilesDlg::OnCancel() { EndWith(IDCANCEL); }

void CHeldFilesDlg::EndWith(INT_PTR result) {
    // No look once the answer is given.
    m_timer.Stop();
    EndDialogWith(result);
}
