// Resource identifiers of the reference picker libraries.
#pragma once

#define IDD_LOOKUP 100
#define IDC_FILTER 101
#define IDC_LIST 102
#define IDC_STATUS 103
#define IDC_FILTER_LABEL 104

#define IDD_DATE 200
#define IDC_CALENDAR 201
#define IDC_TODAY 202
