// The per-frame driver: the body of the host's func_proc callback.
#ifndef SORVANE_PIPELINE_FUNC_PROC_H
#define SORVANE_PIPELINE_FUNC_PROC_H

#include "host/interface/filter.h"

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip);

#endif
