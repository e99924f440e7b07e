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

    m_strName = copy.m_strName;
    m_strSrc = copy.m_strSrc;
    m_strComment = copy.m_strComment;
    m_dI1 = copy.m_dI1;
    m_dV1 = copy.m_dV1;
    m_dI2 = copy.m_dI2;
    m_dV2 = copy.m_dV2;
    m_dInom = copy.m_dInom;
    m_dCap = copy.m_dCap;
    m_nUpturnExp = copy.m_nUpturnExp;
    m_dLeadL = copy.m_dLeadL;
    m_dBulk = copy.m_dBulk;
    m_ptLabel = copy.m_ptLabel;
    m_bCurrent = copy.m_bCurrent;
    m_dVCore2 = copy.m_dVCore2;
    m_dRon = copy.m_dRon;
    m_dK = copy.m_dK;
    m_dB1Gain = copy.m_dB1Gain;
    m_dAlpha = copy.m_dAlpha;
    m_nAlpha = copy.m_nAlpha;
    return true;
}
