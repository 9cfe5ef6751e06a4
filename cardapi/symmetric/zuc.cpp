// ZUC stream operations.
#include "cardapi/symmetric/zuc.h"

namespace cardapi {

void FamilyContextDeleter::operator()(ZucContext* context) const { delete context; }

}  // namespace cardapi
