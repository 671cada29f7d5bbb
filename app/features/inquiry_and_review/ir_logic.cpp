#include "ir_logic.h"

QCoro::Task<> IRLogic::loadDatas()
{
    notify();
    co_return;
}
