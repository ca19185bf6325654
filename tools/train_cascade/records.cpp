// The trainer's records: the checkpoint (configuration, finished stages and
// their figures, as text), the per-stage report and the detector's tables.
#include "records.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace train {

namespace {

// The declaration of the placeholder flag, if the header has one, defined as 0.
std::string placeholder_flag_definition(const std::string &header)
{
    std::ifstream in(header);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("cascade_is_placeholder");
        if (at == std::string::npos || line.find("extern") == std::string::npos) {
            continue;
        }
        std::string decl = line.substr(line.find("extern") + 7);
        const size_t semi = decl.find(';');
        if (semi != std::string::npos) {
            decl = decl.substr(0, semi);
        }
        return decl + " = 0;\n";
    }
    return "";
}

} // namespace

bool write_checkpoint(const Config &cfg, const std::vector<Stage> &stages)
{
    const std::string tmp = cfg.checkpoint + ".tmp";
    std::ofstream out(tmp);
    out << "camfx-cascade-checkpoint 1\n";
    out << "config name " << cfg.name << " seed " << cfg.seed << " positives " << cfg.positives << " negatives "
        << cfg.negatives << " hit_rate " << cfg.hit_rate << " pyramid " << cfg.pyramid << " jitters " << cfg.jitters
        << " feature_share " << cfg.feature_share << " calibrate_on_caltech " << (cfg.calibrate_on_caltech ? 1 : 0)
        << " lfw " << (cfg.use_lfw ? 1 : 0) << " crops36 " << (cfg.use_crops36 ? 1 : 0) << " max_roll " << cfg.max_roll;
    if (cfg.max_shift_x != 1.0 || cfg.max_shift_y != 1.0) {
        out << " max_shift_x " << cfg.max_shift_x << " max_shift_y " << cfg.max_shift_y;
    }
    if (cfg.oversize_share > 0) {
        out << " oversize " << cfg.oversize_share << " oversize_from " << cfg.oversize_from;
        if (cfg.oversize_min != 1.4 || cfg.oversize_shift != 0.1) {
            out << " oversize_min " << cfg.oversize_min << " oversize_shift " << cfg.oversize_shift;
        }
        if (cfg.oversize_max != 2.0) {
            out << " oversize_max " << cfg.oversize_max;
        }
    }
    if (cfg.degraded > 0) {
        out << " degraded " << cfg.degraded;
    }
    if (cfg.placement_share > 0) {
        out << " placement " << cfg.placement_share << " placement_from " << cfg.placement_from;
    }
    if (!cfg.negatives_pool.empty()) {
        out << " heldback_share " << cfg.heldback_share;
    }
    if (cfg.degrade_negatives) {
        out << " degrade_negatives 1";
    }
    if (cfg.wide_features) {
        out << " wide_features 1";
    }
    if (cfg.stage_features > 0) {
        out << " stage_features " << cfg.stage_features;
    }
    if (cfg.early_stages > 0) {
        out << " early_stages " << cfg.early_stages << " face_hit_rate " << cfg.face_hit_rate << " face_windows "
            << cfg.face_windows;
        if (cfg.early_positive_weight != 0.5) {
            out << " early_positive_weight " << cfg.early_positive_weight;
        }
    }
    if (cfg.shrinkage != 1.0) {
        out << " shrinkage " << cfg.shrinkage;
    }
    if (cfg.recalibrate > 0) {
        out << " recalibrate " << cfg.recalibrate << " from_stage " << cfg.recalibrate_from << " trained_as "
            << cfg.trained_as;
    }
    out << "\n";
    for (const std::string &e : cfg.extra_negatives) {
        out << "extra_negatives " << e << "\n";
    }
    if (!cfg.negatives_pool.empty()) {
        out << "negatives_pool " << cfg.negatives_pool << "\n";
    }
    for (size_t s = 0; s < stages.size(); ++s) {
        const Stage &st = stages[s];
        const StageStats &x = st.stats;
        out << "stage " << s << " " << st.trees.size() << " " << st.stored_threshold << "\n";
        char buf[256];
        // The false-alarm rate in full: the mining rates of later stages come
        // from it, so that a resumed run mines what the uninterrupted run did.
        std::snprintf(buf, sizeof buf, "stats %d %d %d %.6f %.6f %.17g %.6f %.4f %lld %.1f", x.positives, x.negatives,
                      x.calibration, x.hit_rate, x.train_hit_rate, x.false_alarm, x.val_recall, x.heldout_hits_per_mp,
                      x.mined_examined, x.seconds);
        out << buf;
        if (x.face_hit_rate > 0 || x.pool_hits_per_mp > 0 || x.pool_accepted_share > 0) {
            std::snprintf(buf, sizeof buf, " %.6f %.4f %.8f", x.face_hit_rate, x.pool_hits_per_mp,
                          x.pool_accepted_share);
            out << buf;
        }
        out << "\n";
        for (const Tree &t : st.trees) {
            out << "tree " << t.threshold << " " << t.leaf0 << " " << t.leaf1;
            for (const Rect &r : t.f.r) {
                out << " " << r.x << " " << r.y << " " << r.w << " " << r.h << " " << r.weight;
            }
            out << "\n";
        }
    }
    out.close();
    if (!out) {
        return false;
    }
    return std::rename(tmp.c_str(), cfg.checkpoint.c_str()) == 0;
}

bool read_checkpoint(Config &cfg, std::vector<Stage> &stages)
{
    std::ifstream in(cfg.checkpoint);
    std::string line;
    if (!std::getline(in, line) || line != "camfx-cascade-checkpoint 1") {
        return false;
    }
    cfg.extra_negatives.clear();
    cfg.negatives_pool.clear();
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "config") {
            std::string k;
            while (ls >> k) {
                if (k == "name")
                    ls >> cfg.name;
                else if (k == "seed")
                    ls >> cfg.seed;
                else if (k == "positives")
                    ls >> cfg.positives;
                else if (k == "negatives")
                    ls >> cfg.negatives;
                else if (k == "hit_rate")
                    ls >> cfg.hit_rate;
                else if (k == "pyramid")
                    ls >> cfg.pyramid;
                else if (k == "jitters")
                    ls >> cfg.jitters;
                else if (k == "feature_share")
                    ls >> cfg.feature_share;
                else if (k == "calibrate_on_caltech")
                    ls >> cfg.calibrate_on_caltech;
                else if (k == "lfw")
                    ls >> cfg.use_lfw;
                else if (k == "crops36")
                    ls >> cfg.use_crops36;
                else if (k == "max_roll")
                    ls >> cfg.max_roll;
                else if (k == "max_shift_x")
                    ls >> cfg.max_shift_x;
                else if (k == "max_shift_y")
                    ls >> cfg.max_shift_y;
                else if (k == "oversize")
                    ls >> cfg.oversize_share;
                else if (k == "oversize_from")
                    ls >> cfg.oversize_from;
                else if (k == "oversize_min")
                    ls >> cfg.oversize_min;
                else if (k == "oversize_shift")
                    ls >> cfg.oversize_shift;
                else if (k == "oversize_max")
                    ls >> cfg.oversize_max;
                else if (k == "recalibrate")
                    ls >> cfg.recalibrate;
                else if (k == "from_stage")
                    ls >> cfg.recalibrate_from;
                else if (k == "trained_as")
                    ls >> cfg.trained_as;
                else if (k == "degraded")
                    ls >> cfg.degraded;
                else if (k == "placement")
                    ls >> cfg.placement_share;
                else if (k == "placement_from")
                    ls >> cfg.placement_from;
                else if (k == "heldback_share")
                    ls >> cfg.heldback_share;
                else if (k == "degrade_negatives")
                    ls >> cfg.degrade_negatives;
                else if (k == "wide_features")
                    ls >> cfg.wide_features;
                else if (k == "stage_features")
                    ls >> cfg.stage_features;
                else if (k == "early_stages")
                    ls >> cfg.early_stages;
                else if (k == "face_hit_rate")
                    ls >> cfg.face_hit_rate;
                else if (k == "face_windows")
                    ls >> cfg.face_windows;
                else if (k == "early_positive_weight")
                    ls >> cfg.early_positive_weight;
                else if (k == "shrinkage")
                    ls >> cfg.shrinkage;
                else
                    return false;
            }
        } else if (tag == "extra_negatives") {
            std::string d;
            ls >> d;
            cfg.extra_negatives.push_back(d);
        } else if (tag == "negatives_pool") {
            ls >> cfg.negatives_pool;
        } else if (tag == "stage") {
            int idx = 0;
            size_t count = 0;
            Stage st;
            ls >> idx >> count >> st.stored_threshold;
            stages.push_back(st);
            stages.back().stats.trees = static_cast<int>(count);
        } else if (tag == "stats" && !stages.empty()) {
            StageStats &x = stages.back().stats;
            ls >> x.positives >> x.negatives >> x.calibration >> x.hit_rate >> x.train_hit_rate >> x.false_alarm >>
                x.val_recall >> x.heldout_hits_per_mp >> x.mined_examined >> x.seconds;
            double face = 0, pool_mp = 0, pool_share = 0;
            if (ls >> face >> pool_mp >> pool_share) {
                x.face_hit_rate = face;
                x.pool_hits_per_mp = pool_mp;
                x.pool_accepted_share = pool_share;
            }
        } else if (tag == "tree" && !stages.empty()) {
            Tree t{};
            ls >> t.threshold >> t.leaf0 >> t.leaf1;
            for (Rect &r : t.f.r) {
                ls >> r.x >> r.y >> r.w >> r.h >> r.weight;
            }
            if (!ls) {
                return false;
            }
            stages.back().trees.push_back(t);
        }
    }
    for (size_t s = 0; s < stages.size(); ++s) {
        if (s >= STAGES || static_cast<int>(stages[s].trees.size()) != STAGE_TREES[s]) {
            return false;
        }
    }
    return true;
}

void write_report(const Config &cfg, const std::vector<Stage> &stages)
{
    std::ofstream out(cfg.out_report);
    out << "# Cascade training report\n\n";
    out << "Configuration `" << cfg.name << "`: seed " << cfg.seed << ", up to " << cfg.positives << " positive and "
        << cfg.negatives << " negative windows per stage, stage hit rate " << cfg.hit_rate << ", mining pyramid factor "
        << cfg.pyramid << ", " << cfg.jitters << " jittered copies per face (each also mirrored, turned by up to "
        << cfg.max_roll << " degrees, moved by up to " << cfg.max_shift_x << " window cells sideways and "
        << cfg.max_shift_y << " up or down), share of features per round " << cfg.feature_share
        << (cfg.use_lfw ? "" : ", without the LFW faces") << (cfg.use_crops36 ? "" : ", without the 36x36 crops");
    if (cfg.degraded > 0) {
        out << ", " << cfg.degraded << " degraded jittered pairs per face";
    }
    if (cfg.placement_share > 0) {
        out << ", from stage " << cfg.placement_from << " on up to a share " << cfg.placement_share
            << " of the negatives cut on training faces too small or off-centre";
    }
    if (!cfg.negatives_pool.empty()) {
        out << ", negatives also from " << cfg.negatives_pool << "/train";
    }
    if (cfg.degrade_negatives) {
        out << ", degraded copies of every negative image";
    }
    if (cfg.wide_features) {
        out << ", the wide feature pool";
    }
    if (cfg.stage_features > 0) {
        out << ", " << cfg.stage_features << " features quantised per stage";
    }
    if (cfg.early_stages > 0) {
        out << ", stages 0 to " << cfg.early_stages - 1 << " set to keep " << cfg.face_hit_rate
            << " of the calibration faces";
        if (cfg.early_positive_weight != 0.5) {
            out << " (the positives given " << cfg.early_positive_weight << " of the first weight)";
        }
    }
    if (cfg.shrinkage != 1.0) {
        out << ", leaves shrunk by " << cfg.shrinkage;
    }
    if (cfg.oversize_share > 0) {
        out << ", from stage " << cfg.oversize_from << " on up to a share " << cfg.oversize_share
            << " of the negatives cut around training faces at " << cfg.oversize_min << " to " << cfg.oversize_max
            << " times their box, moved by up to " << cfg.oversize_shift << " of it";
    }
    out << ".\n\n";
    out << "Per stage: trees; positives and negatives trained on; calibration positives (windows of a seeded "
           "share of the faces, never trained on: an eighth of all faces, or with --calibrate-on-caltech a quarter "
           "of the Caltech training faces) on which the stage threshold is set, and the stage's hit rate "
           "on them; its hit rate on the positives trained on; its false-alarm rate on its negatives; negative windows "
           "examined to mine them; recall of the cascade so far on "
           "the validation faces (plain framing, one 20x20 window each); windows accepted by the cascade so far "
           "per megapixel of the held-out negative images (every position, pyramid factor 1.2, no grouping); "
           "training time.\n\n";
    const bool later = !cfg.negatives_pool.empty() || cfg.early_stages > 0;
    if (later) {
        if (cfg.early_stages > 0) {
            out << "Face hit rate: the share of calibration faces that keep " << cfg.face_windows
                << " of the windows the scan visits around them, for the stages whose threshold is set per face "
                   "(stages 0 to "
                << cfg.early_stages - 1 << "). ";
        }
        out << "Pool: windows accepted by the cascade so far per megapixel of a seeded share " << cfg.heldback_share
            << " of the held-back pool (every position, pyramid factor 1.2), and the share of all its windows "
               "they are.\n\n";
    }
    out << "| stage | trees | positives | negatives | calibration | hit rate | train hit rate | false alarms | "
           "windows examined | val recall | held-out hits/MP | seconds |"
        << (later ? " face hit rate | pool hits/MP | pool windows accepted |" : "") << "\n";
    out << "|---|---|---|---|---|---|---|---|---|---|---|---|" << (later ? "---|---|---|" : "") << "\n";
    double fa = 1;
    for (size_t s = 0; s < stages.size(); ++s) {
        const StageStats &x = stages[s].stats;
        fa *= x.false_alarm;
        char buf[512];
        std::snprintf(buf, sizeof buf, "| %zu | %zu | %d | %d | %d | %.4f | %.4f | %.4f | %lld | %.4f | %.1f | %.0f |",
                      s, stages[s].trees.size(), x.positives, x.negatives, x.calibration, x.hit_rate, x.train_hit_rate,
                      x.false_alarm, x.mined_examined, x.val_recall, x.heldout_hits_per_mp, x.seconds);
        out << buf;
        if (later) {
            std::snprintf(buf, sizeof buf, " %.4f | %.1f | %.5f |", x.face_hit_rate, x.pool_hits_per_mp,
                          x.pool_accepted_share);
            out << buf;
        }
        out << "\n";
    }
    out << "\nProduct of the stage false-alarm rates: " << fa << ".\n";
    if (stages.size() < STAGES) {
        out << "\nTraining in progress: " << stages.size() << " of " << STAGES << " stages.\n";
    }
}

bool write_tables(const Config &cfg, const std::vector<Stage> &stages)
{
    std::ofstream out(cfg.out_tables);
    char roll[64] = "";
    if (cfg.max_roll != 4.0) {
        std::snprintf(roll, sizeof roll, " --max-roll %g", cfg.max_roll);
    }
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "train_cascade --data ../shared/data --seed %llu --positives %d --negatives %d --hit-rate %g "
                  "--pyramid %g --jitters %d --feature-share %g%s%s%s",
                  static_cast<unsigned long long>(cfg.seed), cfg.positives, cfg.negatives, cfg.hit_rate, cfg.pyramid,
                  cfg.jitters, cfg.feature_share, roll, cfg.use_lfw ? "" : " --no-lfw",
                  cfg.use_crops36 ? "" : " --no-crops36");
    if (cfg.calibrate_on_caltech) {
        std::strcat(cmd, " --calibrate-on-caltech");
    }
    if (cfg.max_shift_x != 1.0 || cfg.max_shift_y != 1.0) {
        char shift[96];
        std::snprintf(shift, sizeof shift, " --max-shift-x %g --max-shift-y %g", cfg.max_shift_x, cfg.max_shift_y);
        std::strncat(cmd, shift, sizeof cmd - std::strlen(cmd) - 1);
    }
    if (cfg.oversize_share > 0) {
        char big[96];
        std::snprintf(big, sizeof big, " --oversize-negatives %g --oversize-from %d", cfg.oversize_share,
                      cfg.oversize_from);
        std::strncat(cmd, big, sizeof cmd - std::strlen(cmd) - 1);
        if (cfg.oversize_min != 1.4 || cfg.oversize_shift != 0.1) {
            std::snprintf(big, sizeof big, " --oversize-min %g --oversize-shift %g", cfg.oversize_min,
                          cfg.oversize_shift);
            std::strncat(cmd, big, sizeof cmd - std::strlen(cmd) - 1);
        }
        if (cfg.oversize_max != 2.0) {
            std::snprintf(big, sizeof big, " --oversize-max %g", cfg.oversize_max);
            std::strncat(cmd, big, sizeof cmd - std::strlen(cmd) - 1);
        }
    }
    std::string more;
    char opt[512];
    if (cfg.degraded > 0) {
        more += " --degraded " + std::to_string(cfg.degraded);
    }
    if (cfg.placement_share > 0) {
        std::snprintf(opt, sizeof opt, " --placement-negatives %g --placement-from %d", cfg.placement_share,
                      cfg.placement_from);
        more += opt;
    }
    if (!cfg.negatives_pool.empty()) {
        std::snprintf(opt, sizeof opt, " --negatives-pool %s --heldback-share %g", cfg.negatives_pool.c_str(),
                      cfg.heldback_share);
        more += opt;
    }
    if (cfg.degrade_negatives) {
        more += " --degrade-negatives";
    }
    if (cfg.wide_features) {
        more += " --wide-features";
    }
    if (cfg.stage_features > 0) {
        more += " --stage-features " + std::to_string(cfg.stage_features);
    }
    if (cfg.early_stages > 0) {
        std::snprintf(opt, sizeof opt, " --early-stages %d --face-hit-rate %g --face-windows %d", cfg.early_stages,
                      cfg.face_hit_rate, cfg.face_windows);
        more += opt;
    }
    if (cfg.early_stages > 0 && cfg.early_positive_weight != 0.5) {
        std::snprintf(opt, sizeof opt, " --early-positive-weight %g", cfg.early_positive_weight);
        more += opt;
    }
    if (cfg.shrinkage != 1.0) {
        std::snprintf(opt, sizeof opt, " --shrinkage %g", cfg.shrinkage);
        more += opt;
    }
    std::strncat(cmd, more.c_str(), sizeof cmd - std::strlen(cmd) - 1);
    const std::string named = " --name " + (cfg.recalibrate > 0 ? cfg.trained_as : cfg.name);
    std::strncat(cmd, named.c_str(), sizeof cmd - std::strlen(cmd) - 1);
    out << "// Generated by tools/train_cascade; do not edit. To regenerate from the face data, build the\n";
    out << "// trainer and run, from the project root (see docs/training.md):\n";
    out << "//   " << cmd;
    for (const std::string &e : cfg.extra_negatives) {
        out << " --extra-negatives " << e;
    }
    if (cfg.recalibrate > 0) {
        out << "\n// then set the thresholds of its stages " << cfg.recalibrate_from << " to 21 again:\n"
            << "//   train_cascade --data ../shared/data --checkpoint tools/train_cascade/checkpoint/" << cfg.trained_as
            << ".txt --recalibrate " << cfg.recalibrate << " --from-stage " << cfg.recalibrate_from << " --name "
            << cfg.name << " --out-checkpoint tools/train_cascade/checkpoint/" << cfg.name << ".txt";
    }
    out << "\n// or rewrite it from the committed checkpoint without training:\n";
    out << "//   train_cascade --tables-only --checkpoint tools/train_cascade/checkpoint/" << cfg.name << ".txt\n";
    out << "// Configuration `" << cfg.name << "`: 22 stages of gentle-boosted stumps.\n";
    out << "#include \"facedetect/cascade_tables.h\"\n\n";
    std::string header = cfg.out_tables;
    const size_t slash = header.rfind('/');
    header = (slash == std::string::npos ? std::string() : header.substr(0, slash + 1)) + "cascade_tables.h";
    std::string flag = placeholder_flag_definition(header);
    if (flag.empty()) {
        flag = placeholder_flag_definition("src/facedetect/cascade_tables.h");
    }
    if (!flag.empty()) {
        out << flag << "\n";
    }
    out << "const int32_t cascade_stage_counts[CASCADE_STAGE_COUNT] = {";
    for (int s = 0; s < STAGES; ++s) {
        out << (s ? ", " : "") << STAGE_TREES[s];
    }
    out << "};\n\nconst int32_t cascade_stage_records[CASCADE_STAGE_COUNT][5] = {\n";
    for (int s = 0; s < STAGES; ++s) {
        out << "    {" << STAGE_TREES[s] << ", -1, " << (s + 1 < STAGES ? s + 1 : -1) << ", " << s - 1 << ", "
            << stages[s].stored_threshold << "},\n";
    }
    out << "};\n";
    std::vector<const Tree *> trees;
    for (const Stage &st : stages) {
        for (const Tree &t : st.trees) {
            trees.push_back(&t);
        }
    }
    auto column = [&](const char *name, auto get) {
        out << "\nconst int32_t " << name << "[CASCADE_TREE_SLOTS] = {";
        for (size_t i = 0; i <= trees.size(); ++i) {
            out << (i % 10 == 0 ? "\n    " : " ") << (i < trees.size() ? get(*trees[i]) : 0) << ",";
        }
        out << "\n};\n";
    };
    column("cascade_left_values", [](const Tree &t) { return t.leaf0; });
    column("cascade_right_values", [](const Tree &t) { return t.leaf1; });
    column("cascade_node_thresholds", [](const Tree &t) { return t.threshold; });
    out << "\nconst int32_t cascade_rects[CASCADE_RECT_COUNT][4] = {\n";
    for (const Tree *t : trees) {
        out << "   ";
        for (const Rect &r : t->f.r) {
            out << " {" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "},";
        }
        out << "\n";
    }
    out << "};\n\nconst int32_t cascade_rect_weights[CASCADE_RECT_COUNT] = {\n";
    for (const Tree *t : trees) {
        out << "    " << t->f.r[0].weight << ", " << t->f.r[1].weight << ", " << t->f.r[2].weight << ",\n";
    }
    out << "};\n";
    return static_cast<bool>(out);
}

} // namespace train
