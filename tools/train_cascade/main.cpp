// train_cascade: trains the built-in 22-stage frontal-face cascade from the
// face data and writes it as the detector's constant tables.
//
//   train_cascade --data DIR [--tables FILE] [--report FILE] [--checkpoint FILE]
//                 [--quick | --full] [--seed N] [--positives N] [--negatives N]
//                 [--hit-rate R] [--pyramid F] [--jitters N] [--max-roll DEG] [--feature-share F]
//                 [--max-shift-x C] [--max-shift-y C]
//                 [--oversize-negatives F [--oversize-from K] [--oversize-min S] [--oversize-max S] [--oversize-shift D]]
//                 [--calibrate-on-caltech] [--no-lfw] [--no-crops36] [--name NAME] [--threads N]
//                 [--extra-negatives DIR]... [--resume] [--commit REPO] [--fixture FILE]
//   train_cascade --tables-only [--checkpoint FILE] [--tables FILE] [--fixture FILE]
//   train_cascade --data DIR --checkpoint FILE --recalibrate R --from-stage K --out-checkpoint FILE
//                 [--tables FILE] [--report FILE] [--fixture FILE]
//   train_cascade --data DIR [--seed N] --write-heldout FILE
//
// --tables-only writes the tables and the test fixture from a finished
// checkpoint without reading any data. --write-heldout lists the negative
// images held out of mining (relative to DIR/negatives), for measuring.
// --oversize-negatives F: from stage K (default 8) on, up to a share F of each
// stage's negatives are windows around the training faces at 1.4 (or
// --oversize-min S) to 2 (or --oversize-max S) times their box, their centre moved by up to a tenth
// (or --oversize-shift D) of the box, that pass the stages so far, so that the
// cascade learns to turn a face down at the scales where the detector's groups
// would enclose its own.
// --recalibrate keeps the trees of a finished checkpoint and sets the
// thresholds of the stages from K on again, for hit rate R on the calibration
// faces, writing the result as a new checkpoint (and tables, report, fixture).
// Every stage ends with a checkpoint (the stages so far, the configuration and
// the seed, as text); --resume continues from it, and because negatives are
// mined afresh for every stage from the seed and the stages before it, a
// resumed run trains the same cascade as an uninterrupted one.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "boost.h"
#include "fixture.h"

namespace train {
namespace {

bool write_checkpoint(const Config& cfg, const std::vector<Stage>& stages) {
    const std::string tmp = cfg.checkpoint + ".tmp";
    std::ofstream out(tmp);
    out << "camfx-cascade-checkpoint 1\n";
    out << "config name " << cfg.name << " seed " << cfg.seed << " positives " << cfg.positives << " negatives "
        << cfg.negatives << " hit_rate " << cfg.hit_rate << " pyramid " << cfg.pyramid << " jitters " << cfg.jitters
        << " feature_share " << cfg.feature_share << " calibrate_on_caltech " << (cfg.calibrate_on_caltech ? 1 : 0)
        << " lfw " << (cfg.use_lfw ? 1 : 0) << " crops36 " << (cfg.use_crops36 ? 1 : 0) << " max_roll "
        << cfg.max_roll;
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
    if (cfg.recalibrate > 0) {
        out << " recalibrate " << cfg.recalibrate << " from_stage " << cfg.recalibrate_from << " trained_as "
            << cfg.trained_as;
    }
    out << "\n";
    for (const std::string& e : cfg.extra_negatives) {
        out << "extra_negatives " << e << "\n";
    }
    for (size_t s = 0; s < stages.size(); ++s) {
        const Stage& st = stages[s];
        const StageStats& x = st.stats;
        out << "stage " << s << " " << st.trees.size() << " " << st.stored_threshold << "\n";
        char buf[256];
        std::snprintf(buf, sizeof buf, "stats %d %d %d %.6f %.6f %.6f %.6f %.4f %lld %.1f\n", x.positives,
                      x.negatives, x.calibration, x.hit_rate, x.train_hit_rate, x.false_alarm, x.val_recall,
                      x.heldout_hits_per_mp, x.mined_examined, x.seconds);
        out << buf;
        for (const Tree& t : st.trees) {
            out << "tree " << t.threshold << " " << t.leaf0 << " " << t.leaf1;
            for (const Rect& r : t.f.r) {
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

bool read_checkpoint(Config& cfg, std::vector<Stage>& stages) {
    std::ifstream in(cfg.checkpoint);
    std::string line;
    if (!std::getline(in, line) || line != "camfx-cascade-checkpoint 1") {
        return false;
    }
    cfg.extra_negatives.clear();
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "config") {
            std::string k;
            while (ls >> k) {
                if (k == "name") ls >> cfg.name;
                else if (k == "seed") ls >> cfg.seed;
                else if (k == "positives") ls >> cfg.positives;
                else if (k == "negatives") ls >> cfg.negatives;
                else if (k == "hit_rate") ls >> cfg.hit_rate;
                else if (k == "pyramid") ls >> cfg.pyramid;
                else if (k == "jitters") ls >> cfg.jitters;
                else if (k == "feature_share") ls >> cfg.feature_share;
                else if (k == "calibrate_on_caltech") ls >> cfg.calibrate_on_caltech;
                else if (k == "lfw") ls >> cfg.use_lfw;
                else if (k == "crops36") ls >> cfg.use_crops36;
                else if (k == "max_roll") ls >> cfg.max_roll;
                else if (k == "max_shift_x") ls >> cfg.max_shift_x;
                else if (k == "max_shift_y") ls >> cfg.max_shift_y;
                else if (k == "oversize") ls >> cfg.oversize_share;
                else if (k == "oversize_from") ls >> cfg.oversize_from;
                else if (k == "oversize_min") ls >> cfg.oversize_min;
                else if (k == "oversize_shift") ls >> cfg.oversize_shift;
                else if (k == "oversize_max") ls >> cfg.oversize_max;
                else if (k == "recalibrate") ls >> cfg.recalibrate;
                else if (k == "from_stage") ls >> cfg.recalibrate_from;
                else if (k == "trained_as") ls >> cfg.trained_as;
                else return false;
            }
        } else if (tag == "extra_negatives") {
            std::string d;
            ls >> d;
            cfg.extra_negatives.push_back(d);
        } else if (tag == "stage") {
            int idx = 0;
            size_t count = 0;
            Stage st;
            ls >> idx >> count >> st.stored_threshold;
            stages.push_back(st);
            stages.back().stats.trees = static_cast<int>(count);
        } else if (tag == "stats" && !stages.empty()) {
            StageStats& x = stages.back().stats;
            ls >> x.positives >> x.negatives >> x.calibration >> x.hit_rate >> x.train_hit_rate >> x.false_alarm >>
                x.val_recall >>
                x.heldout_hits_per_mp >> x.mined_examined >> x.seconds;
        } else if (tag == "tree" && !stages.empty()) {
            Tree t{};
            ls >> t.threshold >> t.leaf0 >> t.leaf1;
            for (Rect& r : t.f.r) {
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

void write_report(const Config& cfg, const std::vector<Stage>& stages) {
    std::ofstream out(cfg.out_report);
    out << "# Cascade training report\n\n";
    out << "Configuration `" << cfg.name << "`: seed " << cfg.seed << ", up to " << cfg.positives
        << " positive and " << cfg.negatives << " negative windows per stage, stage hit rate " << cfg.hit_rate
        << ", mining pyramid factor " << cfg.pyramid << ", " << cfg.jitters
        << " jittered copies per face (each also mirrored, turned by up to " << cfg.max_roll
        << " degrees, moved by up to " << cfg.max_shift_x << " window cells sideways and " << cfg.max_shift_y
        << " up or down), share of features per round " << cfg.feature_share
        << (cfg.use_lfw ? "" : ", without the LFW faces") << (cfg.use_crops36 ? "" : ", without the 36x36 crops");
    if (cfg.oversize_share > 0) {
        out << ", from stage " << cfg.oversize_from << " on up to a share " << cfg.oversize_share
            << " of the negatives cut around training faces at " << cfg.oversize_min
            << " to " << cfg.oversize_max << " times their box, moved by up to " << cfg.oversize_shift << " of it";
    }
    out << ".\n\n";
    out << "Per stage: trees; positives and negatives trained on; calibration positives (windows of a seeded "
           "share of the faces, never trained on: an eighth of all faces, or with --calibrate-on-caltech a quarter "
           "of the Caltech training faces) on which the stage threshold is set, and the stage's hit rate "
           "on them; its hit rate on the positives trained on; its false-alarm rate on its negatives; negative windows examined to mine them; recall of the cascade so far on "
           "the validation faces (plain framing, one 20x20 window each); windows accepted by the cascade so far "
           "per megapixel of the held-out negative images (every position, pyramid factor 1.2, no grouping); "
           "training time.\n\n";
    out << "| stage | trees | positives | negatives | calibration | hit rate | train hit rate | false alarms | "
           "windows examined | val recall | held-out hits/MP | seconds |\n";
    out << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    double fa = 1;
    for (size_t s = 0; s < stages.size(); ++s) {
        const StageStats& x = stages[s].stats;
        fa *= x.false_alarm;
        char buf[512];
        std::snprintf(buf, sizeof buf, "| %zu | %zu | %d | %d | %d | %.4f | %.4f | %.4f | %lld | %.4f | %.1f | %.0f |\n",
                      s, stages[s].trees.size(), x.positives, x.negatives, x.calibration, x.hit_rate,
                      x.train_hit_rate, x.false_alarm,
                      x.mined_examined, x.val_recall, x.heldout_hits_per_mp, x.seconds);
        out << buf;
    }
    out << "\nProduct of the stage false-alarm rates: " << fa << ".\n";
    if (stages.size() < STAGES) {
        out << "\nTraining in progress: " << stages.size() << " of " << STAGES << " stages.\n";
    }
}

// The declaration of the placeholder flag, if the header has one, defined as 0.
std::string placeholder_flag_definition(const std::string& header) {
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

bool write_tables(const Config& cfg, const std::vector<Stage>& stages) {
    std::ofstream out(cfg.out_tables);
    char roll[64] = "";
    if (cfg.max_roll != 4.0) {
        std::snprintf(roll, sizeof roll, " --max-roll %g", cfg.max_roll);
    }
    char cmd[512];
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
    const std::string named = " --name " + (cfg.recalibrate > 0 ? cfg.trained_as : cfg.name);
    std::strncat(cmd, named.c_str(), sizeof cmd - std::strlen(cmd) - 1);
    out << "// Generated by tools/train_cascade; do not edit. To regenerate from the face data, build the\n";
    out << "// trainer and run, from the project root (see docs/training.md):\n";
    out << "//   " << cmd;
    for (const std::string& e : cfg.extra_negatives) {
        out << " --extra-negatives " << e;
    }
    if (cfg.recalibrate > 0) {
        out << "\n// then set the thresholds of its stages " << cfg.recalibrate_from << " to 21 again:\n"
            << "//   train_cascade --data ../shared/data --checkpoint tools/train_cascade/checkpoint/" << cfg.trained_as
            << ".txt --recalibrate " << cfg.recalibrate << " --from-stage " << cfg.recalibrate_from
            << " --name " << cfg.name << " --out-checkpoint tools/train_cascade/checkpoint/" << cfg.name << ".txt";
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
    std::vector<const Tree*> trees;
    for (const Stage& st : stages) {
        for (const Tree& t : st.trees) {
            trees.push_back(&t);
        }
    }
    auto column = [&](const char* name, auto get) {
        out << "\nconst int32_t " << name << "[CASCADE_TREE_SLOTS] = {";
        for (size_t i = 0; i <= trees.size(); ++i) {
            out << (i % 10 == 0 ? "\n    " : " ") << (i < trees.size() ? get(*trees[i]) : 0) << ",";
        }
        out << "\n};\n";
    };
    column("cascade_left_values", [](const Tree& t) { return t.leaf0; });
    column("cascade_right_values", [](const Tree& t) { return t.leaf1; });
    column("cascade_node_thresholds", [](const Tree& t) { return t.threshold; });
    out << "\nconst int32_t cascade_rects[CASCADE_RECT_COUNT][4] = {\n";
    for (const Tree* t : trees) {
        out << "   ";
        for (const Rect& r : t->f.r) {
            out << " {" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "},";
        }
        out << "\n";
    }
    out << "};\n\nconst int32_t cascade_rect_weights[CASCADE_RECT_COUNT] = {\n";
    for (const Tree* t : trees) {
        out << "    " << t->f.r[0].weight << ", " << t->f.r[1].weight << ", " << t->f.r[2].weight << ",\n";
    }
    out << "};\n";
    return static_cast<bool>(out);
}

void commit(const Config& cfg, const std::vector<std::string>& files, const std::string& msg) {
    if (!cfg.commit) {
        return;
    }
    std::string paths;
    for (const std::string& f : files) {
        paths += " '" + f + "'";
    }
    const std::string cmd = "git -C '" + cfg.repo + "' add --" + paths + " && git -C '" + cfg.repo +
                            "' commit -q -m '" + msg + "' --" + paths;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (std::system(cmd.c_str()) == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    std::fprintf(stderr, "train_cascade: commit failed: %s\n", cmd.c_str());
}

int usage(const char* msg) {
    std::fprintf(stderr, "train_cascade: %s\n", msg);
    std::fprintf(stderr,
                 "usage: train_cascade --data DIR [--tables FILE] [--report FILE] [--checkpoint FILE] "
                 "[--quick|--full] [--seed N] [--positives N] [--negatives N] [--hit-rate R] [--pyramid F] "
                 "[--jitters N] [--max-roll DEG] [--max-shift-x C] [--max-shift-y C] [--oversize-negatives F [--oversize-from K] [--oversize-min S] [--oversize-max S] [--oversize-shift D]] [--feature-share F] [--calibrate-on-caltech] [--no-lfw] [--no-crops36] [--name NAME] [--threads N] [--extra-negatives DIR] [--resume] [--commit REPO]\n"
                 "       train_cascade --data DIR --checkpoint FILE --recalibrate R --from-stage K --out-checkpoint FILE\n");
    return 2;
}

}  // namespace
}  // namespace train

int main(int argc, char** argv) {
    using namespace train;
    Config cfg;
    cfg.out_tables = "src/facedetect/cascade_tables.cpp";
    cfg.out_report = "tools/train_cascade/report.md";
    cfg.checkpoint = "tools/train_cascade/checkpoint/quick.txt";
    bool checkpoint_given = false;
    bool report_given = false;
    bool tables_only = false;
    std::string heldout_list;
    std::string out_checkpoint;
    bool name_given = false;
    std::string fixture = "tools/train_cascade/fixture.txt";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto val = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--quick") {
            cfg.name = "quick";
            cfg.positives = 4000;
            cfg.negatives = 4000;
            cfg.pyramid = 1.25;
            cfg.jitters = 1;
        } else if (a == "--full") {
            cfg.name = "full";
            cfg.positives = 10000;
            cfg.negatives = 10000;
            cfg.pyramid = 1.1;
            cfg.jitters = 2;
            cfg.hit_rate = 0.997;
            cfg.feature_share = 0.5;
        } else if (a == "--resume") {
            cfg.resume = true;
        } else if (a == "--calibrate-on-caltech") {
            cfg.calibrate_on_caltech = true;
        } else if (a == "--no-lfw") {
            cfg.use_lfw = false;
        } else if (a == "--no-crops36") {
            cfg.use_crops36 = false;
        } else if (a == "--tables-only") {
            tables_only = true;
            cfg.resume = true;
        } else if (a == "--data" || a == "--tables" || a == "--report" || a == "--checkpoint" || a == "--seed" ||
                   a == "--positives" || a == "--negatives" || a == "--hit-rate" || a == "--pyramid" ||
                   a == "--jitters" || a == "--feature-share" || a == "--write-heldout" || a == "--name" || a == "--threads" || a == "--extra-negatives" || a == "--commit" ||
                   a == "--fixture" || a == "--max-roll" || a == "--recalibrate" || a == "--from-stage" || a == "--out-checkpoint" ||
                   a == "--oversize-negatives" || a == "--oversize-from" || a == "--max-shift-x" || a == "--max-shift-y" ||
                   a == "--oversize-min" || a == "--oversize-max" || a == "--oversize-shift") {
            if (!(v = val())) {
                return usage(("missing value for " + a).c_str());
            }
            if (a == "--data") cfg.data = v;
            else if (a == "--tables") cfg.out_tables = v;
            else if (a == "--report") { cfg.out_report = v; report_given = true; }
            else if (a == "--checkpoint") { cfg.checkpoint = v; checkpoint_given = true; }
            else if (a == "--seed") cfg.seed = std::strtoull(v, nullptr, 10);
            else if (a == "--positives") cfg.positives = std::atoi(v);
            else if (a == "--negatives") cfg.negatives = std::atoi(v);
            else if (a == "--hit-rate") cfg.hit_rate = std::atof(v);
            else if (a == "--pyramid") cfg.pyramid = std::atof(v);
            else if (a == "--jitters") cfg.jitters = std::atoi(v);
            else if (a == "--feature-share") cfg.feature_share = std::atof(v);
            else if (a == "--threads") cfg.threads = std::atoi(v);
            else if (a == "--extra-negatives") cfg.extra_negatives.push_back(v);
            else if (a == "--fixture") fixture = v;
            else if (a == "--recalibrate") cfg.recalibrate = std::atof(v);
            else if (a == "--max-roll") cfg.max_roll = std::atof(v);
            else if (a == "--max-shift-x") cfg.max_shift_x = std::atof(v);
            else if (a == "--max-shift-y") cfg.max_shift_y = std::atof(v);
            else if (a == "--oversize-negatives") cfg.oversize_share = std::atof(v);
            else if (a == "--oversize-from") cfg.oversize_from = std::atoi(v);
            else if (a == "--oversize-min") cfg.oversize_min = std::atof(v);
            else if (a == "--oversize-max") cfg.oversize_max = std::atof(v);
            else if (a == "--oversize-shift") cfg.oversize_shift = std::atof(v);
            else if (a == "--from-stage") cfg.recalibrate_from = std::atoi(v);
            else if (a == "--out-checkpoint") out_checkpoint = v;
            else if (a == "--write-heldout") heldout_list = v;
            else if (a == "--name") { cfg.name = v; name_given = true; }
            else { cfg.commit = true; cfg.repo = v; }
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    if (!out_checkpoint.empty()) {
        cfg.resume = true;
    }
    if (!checkpoint_given) {
        cfg.checkpoint = "tools/train_cascade/checkpoint/" + cfg.name + ".txt";
    }
    // The report is named after the run; a resumed or recalibrated run takes
    // its name from the checkpoint, so it is named again once that is read.
    auto name_report = [&]() {
        if (!report_given) {
            cfg.out_report =
                "tools/train_cascade/report" + (cfg.name == "full" ? std::string() : "-" + cfg.name) + ".md";
        }
    };
    name_report();
    if (cfg.data.empty() && !tables_only) {
        return usage("--data is required");
    }
    if (!heldout_list.empty()) {
        // The held-out negatives of this seed, relative to the negatives folder.
        std::vector<std::string> files;
        std::vector<bool> held;
        negative_split(cfg, files, held);
        std::ofstream out(heldout_list);
        const std::string root = cfg.data + "/negatives/";
        for (size_t i = 0; i < files.size(); ++i) {
            if (held[i] && files[i].compare(0, root.size(), root) == 0) {
                out << files[i].substr(root.size()) << "\n";
            }
        }
        return out ? 0 : 1;
    }
    if (cfg.positives < 10 || cfg.negatives < 10 || cfg.hit_rate <= 0.5 || cfg.hit_rate > 1 || cfg.pyramid <= 1.01 ||
        cfg.jitters < 0 || cfg.feature_share <= 0 || cfg.feature_share > 1 || cfg.max_roll < 0 || cfg.max_roll > 45 ||
        cfg.max_shift_x < 0 || cfg.max_shift_x > 4 || cfg.max_shift_y < 0 || cfg.max_shift_y > 4 ||
        cfg.oversize_share < 0 || cfg.oversize_share > 0.5 || cfg.oversize_from < 0 || cfg.oversize_min < 1.2 ||
        cfg.oversize_min > 2 || cfg.oversize_max < cfg.oversize_min || cfg.oversize_max > 4 || cfg.oversize_shift < 0 ||
        cfg.oversize_shift > 0.5) {
        return usage("bad configuration value");
    }
    set_thread_count(cfg.threads);
    std::vector<Stage> stages;
    if (cfg.resume) {
        const Config given = cfg;
        if (!read_checkpoint(cfg, stages)) {
            return usage(("cannot resume from " + cfg.checkpoint).c_str());
        }
        if (!out_checkpoint.empty()) {
            // A recalibration names its own result and keeps the training
            // configuration of the checkpoint otherwise.
            cfg.recalibrate = given.recalibrate;
            cfg.recalibrate_from = given.recalibrate_from;
            cfg.trained_as = cfg.name;
            cfg.name = name_given ? given.name : cfg.name + "-recalibrated";
            cfg.threads = given.threads;
        }
        name_report();
        std::fprintf(stderr, "train_cascade: resuming after stage %zu from %s\n", stages.size(),
                     cfg.checkpoint.c_str());
    }
    auto finish = [&]() -> bool {
        if (!write_tables(cfg, stages)) {
            std::fprintf(stderr, "train_cascade: cannot write %s\n", cfg.out_tables.c_str());
            return false;
        }
        if (!write_fixture(fixture, make_fixture(stages, cfg.seed),
                           "windows for tests/test_trained_cascade.cpp, generated by train_cascade with the tables")) {
            std::fprintf(stderr, "train_cascade: cannot write %s\n", fixture.c_str());
            return false;
        }
        return true;
    };
    if (!out_checkpoint.empty()) {
        // Recalibration: the trees stay, the thresholds of the stages from
        // --from-stage on are set again at another hit rate.
        const double rate = cfg.recalibrate;
        const int from = cfg.recalibrate_from;
        if (stages.size() != STAGES || rate <= 0.5 || rate > 1 || from < 0 || from >= STAGES) {
            return usage("--out-checkpoint needs a finished --checkpoint, --recalibrate R and --from-stage K");
        }
        Data data;
        if (!load_data(cfg, data)) {
            return 1;
        }
        for (int s = from; s < STAGES; ++s) {
            std::vector<Stage> upto(stages.begin(), stages.begin() + s);
            const SampleSet calib = select_positives(data, upto, cfg.positives, cfg.seed, s, true);
            upto.push_back(stages[s]);
            const BoundCascade bc = bind_cascade(upto, s + 1, II);
            std::vector<int32_t> sums(calib.count());
            parallel_for(calib.count(), [&](int64_t i) {
                int32_t wsum[II_SIZE];
                int64_t wsq[II_SIZE];
                window_integrals(&calib.px[i * WIN * WIN], wsum, wsq);
                int32_t last = 0;
                cascade_result(bc, wsum, wsq, &last);
                sums[i] = last + bc.stage_thr[s];
            });
            std::sort(sums.begin(), sums.end());
            if (sums.empty()) {
                continue;
            }
            const size_t idx = std::min(sums.size() - 1,
                                        static_cast<size_t>(std::floor((1.0 - rate) * static_cast<double>(sums.size()))));
            const int32_t before = stages[s].stored_threshold;
            stages[s].stored_threshold = sums[idx] + STAGE_BIAS;
            const int32_t kept = static_cast<int32_t>(sums.end() - std::lower_bound(sums.begin(), sums.end(), sums[idx]));
            stages[s].stats.hit_rate = kept / static_cast<double>(sums.size());
            stages[s].stats.val_recall = accepted_share(data.validation, std::vector<Stage>(stages.begin(), stages.begin() + s + 1));
            std::fprintf(stderr, "train_cascade: stage %d threshold %d -> %d, hit %.4f, validation recall %.4f\n", s,
                         before, stages[s].stored_threshold, stages[s].stats.hit_rate, stages[s].stats.val_recall);
        }
        for (int s = from; s < STAGES; ++s) {
            stages[s].stats.heldout_hits_per_mp =
                heldout_hits_per_megapixel(data, std::vector<Stage>(stages.begin(), stages.begin() + s + 1));
        }
        cfg.checkpoint = out_checkpoint;
        if (!write_checkpoint(cfg, stages)) {
            return 1;
        }
        write_report(cfg, stages);
        return finish() ? 0 : 1;
    }
    if (tables_only) {
        if (stages.size() != STAGES) {
            return usage("the checkpoint does not hold all stages");
        }
        return finish() ? 0 : 1;
    }
    const double t_start = now_seconds();
    const std::vector<Feature> feats = enumerate_features();
    std::fprintf(stderr, "train_cascade: %zu features\n", feats.size());
    Data data;
    if (!load_data(cfg, data)) {
        return 1;
    }
    int trees_left = 0;
    for (size_t s = stages.size(); s < STAGES; ++s) {
        trees_left += STAGE_TREES[s];
    }
    const int trees_total = trees_left;
    const std::vector<std::string> ckfiles = {cfg.checkpoint, cfg.out_report};
    for (int s = static_cast<int>(stages.size()); s < STAGES; ++s) {
        const double t0 = now_seconds();
        const SampleSet pos = select_positives(data, stages, cfg.positives, cfg.seed, s, false);
        const SampleSet calib = select_positives(data, stages, cfg.positives, cfg.seed, s, true);
        double fa = 1;
        std::vector<double> fa_upto(1, 1.0);
        for (const Stage& st : stages) {
            fa *= st.stats.false_alarm;
            fa_upto.push_back(fa);
        }
        // Windows around faces at too large a scale, that still pass, take
        // up to their share of the negatives; the images give the rest.
        SampleSet oversize;
        if (cfg.oversize_share > 0 && s >= cfg.oversize_from) {
            oversize = select_oversize(data, stages, static_cast<int>(cfg.oversize_share * cfg.negatives), cfg.seed, s);
        }
        long long examined = 0;
        SampleSet neg = mine_negatives(data, stages, s, cfg.negatives - oversize.count(), cfg.seed, s, fa, examined);
        // When the images run dry, fill up with windows that pass all but the
        // last stages: the hardest negatives there are.
        for (int pass = s - 1; neg.count() < cfg.negatives / 4 && pass >= 0; --pass) {
            long long more_examined = 0;
            const SampleSet more = mine_negatives(data, stages, pass, cfg.negatives / 4 - neg.count(), cfg.seed, s,
                                                  fa_upto[pass], more_examined);
            std::fprintf(stderr, "train_cascade: stage %d: %d negatives pass all stages; %d added that pass %d\n", s,
                         neg.count(), more.count(), pass);
            neg.px.insert(neg.px.end(), more.px.begin(), more.px.end());
            examined += more_examined;
        }
        std::fprintf(stderr, "train_cascade: stage %d: %d positives, %d calibration, %d negatives mined from %lld windows "
                     "and %d around faces (%.0f s)\n",
                     s, pos.count(), calib.count(), neg.count(), examined, oversize.count(), now_seconds() - t0);
        neg.px.insert(neg.px.end(), oversize.px.begin(), oversize.px.end());
        double last = 0;
        const int trees_before = trees_total - trees_left;
        auto progress = [&](int t, double hr, double far) {
            const double nowt = now_seconds();
            if (nowt - last < 5 && t != STAGE_TREES[s]) {
                return;
            }
            last = nowt;
            const int done = trees_before + t;
            const double el = nowt - t_start;
            const double left = done > 0 ? el * (trees_total - done) / done : 0;
            std::fprintf(stderr,
                         "stage %2d tree %3d/%3d  hit %.4f  false alarm %.4f  negatives %d  elapsed %.0f s  "
                         "left ~%.0f min\n",
                         s, t, STAGE_TREES[s], hr, far, neg.count(), el, left / 60);
        };
        Stage st = train_stage(feats, pos, neg, calib, STAGE_TREES[s], cfg.hit_rate, cfg.feature_share, cfg.seed,
                               s, progress);
        trees_left -= STAGE_TREES[s];
        st.stats.mined_examined = examined;
        stages.push_back(st);
        stages.back().stats.val_recall = accepted_share(data.validation, stages);
        stages.back().stats.heldout_hits_per_mp = heldout_hits_per_megapixel(data, stages);
        stages.back().stats.seconds = now_seconds() - t0;
        const StageStats& x = stages.back().stats;
        std::fprintf(stderr,
                     "train_cascade: stage %d done: hit %.4f, false alarm %.4f, validation recall %.4f, held-out "
                     "%.1f hits/MP, %.0f s\n",
                     s, x.hit_rate, x.false_alarm, x.val_recall, x.heldout_hits_per_mp, x.seconds);
        if (!write_checkpoint(cfg, stages)) {
            std::fprintf(stderr, "train_cascade: cannot write %s\n", cfg.checkpoint.c_str());
            return 1;
        }
        write_report(cfg, stages);
        commit(cfg, ckfiles, "Cascade training (" + cfg.name + "): checkpoint after stage " + std::to_string(s));
    }
    if (!finish()) {
        return 1;
    }
    commit(cfg, {cfg.out_tables, fixture, cfg.checkpoint, cfg.out_report},
           "Built-in cascade tables trained by train_cascade (" + cfg.name + ")");
    std::fprintf(stderr, "train_cascade: wrote %s (%.0f s)\n", cfg.out_tables.c_str(), now_seconds() - t_start);
    return 0;
}
