// The trainer's records (see records.cpp).
#ifndef CAMFX_TOOLS_TRAIN_RECORDS_H
#define CAMFX_TOOLS_TRAIN_RECORDS_H

#include "train_cascade.h"

namespace train {

// Writes cfg.checkpoint (through a temporary file, so that a run cut off
// while writing keeps the previous one).
bool write_checkpoint(const Config &cfg, const std::vector<Stage> &stages);
// Reads cfg.checkpoint: the configuration into cfg, the finished stages.
bool read_checkpoint(Config &cfg, std::vector<Stage> &stages);
void write_report(const Config &cfg, const std::vector<Stage> &stages);
bool write_tables(const Config &cfg, const std::vector<Stage> &stages);

} // namespace train

#endif
