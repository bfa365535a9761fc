/*
 * Keeps one heap-allocated TServerModel, built on first use; after it is freed, the next use
 * starts with default settings.
 */
#include "Server/zorbdb/u_ServerModel.h"

namespace zorb {

namespace {
TServerModel* gServerModel = nullptr;
}

TServerModel& TServerModel::GetSingleton() {
  if (!gServerModel)
    gServerModel = new TServerModel();
  return *gServerModel;
}

void TServerModel::FreeSingleton() {
  delete gServerModel;
  gServerModel = nullptr;
}

}  // namespace zorb
