#pragma once

// Resource and control numbers of the report window, shared by the
// resource script and the code.
#define IDI_CLIENT 100
#define IDD_CRASHREPORTER 360
#define IDD_REPORTDETAILS 400

#define IDC_EMAIL 361
#define IDC_PROGRESS 362
#define IDC_STAGE 363
#define IDC_DESCRIPTION 364
#define IDC_CANCEL_OR_CLOSE 365
#define IDC_MORE 366
#define IDC_SHORT_EDGE 367
#define IDC_FULL_EDGE 368
#define IDC_DETAILS 369
#define IDC_RESTART 370
#define IDC_INTRO 371
#define IDC_MORE_GROUP 372
#define IDC_DESCRIPTION_NOTE 373
#define IDC_EMAIL_NOTE 374

#define IDC_DETAILS_NOTE 401
#define IDC_DETAILS_TEXT 402
