#include "AppHooks.h"
#include "MovDataDlg.h"
#include "MovObj.h"

bool CMovObj::Edit()
{
    // The dialog changes a copy; the part itself changes only on OK.
    CMovObj copy(*this);
    CMovDataDlg dlg(copy, AppMainWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;

    *this = std::move(copy);  // every field; the read state is the copy's own
    return true;
}
