/* An instruction counter for qemu user-mode emulation (TCG plugin, plugin API version 1), the
 * same for every guest processor, so that the x86-64 and aarch64 builds of the module are
 * measured with one counter. Built by bench/qemu_count.sh from this file:
 *
 *   qemu-ARCH -plugin ./qemu_insn_count.so,out=FILE PROGRAM ...
 *
 * Every translated block gets an inline counter of its executions (no call per block), so the
 * emulation runs at nearly full speed; its instructions times its executions are added up when
 * asked. The program under measurement marks what to count with a system call that no kernel
 * knows (kMarker below; it only fails with ENOSYS, natively too):
 *   syscall(kMarker, 1, lo, hi)  from here on, count the instructions executed at addresses in
 *                                [lo, hi) (the module's code, say)
 *   syscall(kMarker, 2)          stop counting
 * Windows add up. At exit FILE (or standard error) gets three lines:
 *   range N    instructions executed in [lo, hi) inside the windows
 *   window N   all instructions executed inside the windows
 *   total N    all instructions of the run
 * An instruction counts when its block starts executing: a block left early (a fault, a system
 * call inside it) counts whole. Neither happens inside the module's processing. Counted so, the
 * module's instructions in a run equal callgrind's count of the same run on x86-64
 * (bench/qemu_count.sh checks that).
 *
 * Debian's qemu ships no plugin header: the few declarations needed are written out here, as in
 * qemu's include/qemu/qemu-plugin.h of API version 1. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 = 0 };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_vcpu_syscall_cb_t)(qemu_plugin_id_t id, unsigned int vcpu_index,
                                              int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                                              uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7,
                                              uint64_t a8);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn* insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn* insn);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op,
                                              void* ptr, uint64_t imm);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_syscall_cb_t cb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);

#define EXPORT __attribute__((visibility("default")))

EXPORT int qemu_plugin_version = 1;

/* The marker's system call number: above every Linux system call on every architecture. */
enum { kMarker = 0x4c58, kStart = 1, kStop = 2 };

/* One record per translated block, in chunks that never move (the inline counters point into
 * them). A block translated twice has two records; both count. */
struct block {
    uint64_t vaddr;
    uint64_t insns;
    uint64_t executions;
    uint64_t first_size;            /* bytes of its first instruction */
    uint64_t last_vaddr, last_size; /* its last instruction, when that ends at a page's end */
};
enum { kChunkBlocks = 8192, kPage = 4096, kMaxSuspects = 65536 };
struct chunk {
    struct chunk* next;
    size_t used;
    struct block blocks[kChunkBlocks];
};

static struct chunk* chunks;
static uint64_t range_lo, range_hi;
static int counting;
static uint64_t range_at_start, all_at_start;
static uint64_t range_sum, window_sum;
static char out_path[4096];

/* qemu 7.2 ends a block before an instruction that crosses into the next page (unless it is the
 * block's first) after telling the plugin of it: the block lists the instruction, cut at the
 * page's end, and the next block starts with it, whole, and executes it. Such a last instruction
 * is told apart from one that really ends at the page's end by the block that starts where it
 * does: its first instruction is longer. Only x86 instructions can cross pages. */
static struct block* suspects[kMaxSuspects];
static size_t suspect_count;

static void drop_suspect(size_t i) {
    suspects[i] = suspects[--suspect_count];
}

static void check_split(struct block* b) {
    for (size_t i = 0; i < suspect_count; ++i) {
        struct block* s = suspects[i];
        if (s->last_vaddr == b->vaddr && b->first_size > s->last_size) {
            s->insns -= 1;
            drop_suspect(i);
            return;
        }
    }
}

static void check_suspect(struct block* s) {
    for (const struct chunk* c = chunks; c; c = c->next) {
        for (size_t i = 0; i < c->used; ++i) {
            const struct block* b = &c->blocks[i];
            if (b != s && b->vaddr == s->last_vaddr && b->first_size > s->last_size) {
                s->insns -= 1;
                return;
            }
        }
    }
    if (suspect_count < kMaxSuspects) {
        suspects[suspect_count++] = s;
    }
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    if (!chunks || chunks->used == kChunkBlocks) {
        struct chunk* c = calloc(1, sizeof *c);
        if (!c) {
            abort();
        }
        c->next = chunks;
        chunks = c;
    }
    struct block* b = &chunks->blocks[chunks->used++];
    b->vaddr = qemu_plugin_tb_vaddr(tb);
    b->insns = qemu_plugin_tb_n_insns(tb);
    if (b->insns > 0) {
        b->first_size = qemu_plugin_insn_size(qemu_plugin_tb_get_insn(tb, 0));
    }
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->executions, 1);
    check_split(b);
    if (b->insns > 1) {
        const struct qemu_plugin_insn* last = qemu_plugin_tb_get_insn(tb, b->insns - 1);
        b->last_vaddr = qemu_plugin_insn_vaddr(last);
        b->last_size = qemu_plugin_insn_size(last);
        if ((b->last_vaddr + b->last_size) % kPage == 0) {
            check_suspect(b);
        }
    }
}

/* Instructions executed so far by the blocks that start in [lo, hi). */
static uint64_t count(uint64_t lo, uint64_t hi) {
    uint64_t n = 0;
    for (const struct chunk* c = chunks; c; c = c->next) {
        for (size_t i = 0; i < c->used; ++i) {
            const struct block* b = &c->blocks[i];
            if (b->vaddr >= lo && b->vaddr < hi) {
                n += b->insns * b->executions;
            }
        }
    }
    return n;
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num, uint64_t a1,
                       uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7,
                       uint64_t a8) {
    (void)id, (void)vcpu_index, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (num != kMarker) {
        return;
    }
    if (a1 == kStart && !counting) {
        range_lo = a2;
        range_hi = a3;
        counting = 1;
        range_at_start = count(range_lo, range_hi);
        all_at_start = count(0, UINT64_MAX);
    } else if (a1 == kStop && counting) {
        counting = 0;
        range_sum += count(range_lo, range_hi) - range_at_start;
        window_sum += count(0, UINT64_MAX) - all_at_start;
    }
}

static void on_atexit(qemu_plugin_id_t id, void* userdata) {
    (void)id, (void)userdata;
    FILE* f = out_path[0] ? fopen(out_path, "w") : stderr;
    if (!f) {
        perror(out_path);
        return;
    }
    fprintf(f, "range %llu\nwindow %llu\ntotal %llu\n", (unsigned long long)range_sum,
            (unsigned long long)window_sum, (unsigned long long)count(0, UINT64_MAX));
    if (f != stderr) {
        fclose(f);
    }
}

EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const void* info, int argc, char** argv) {
    (void)info;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0 && strlen(argv[i] + 4) < sizeof out_path) {
            strcpy(out_path, argv[i] + 4);
        } else {
            fprintf(stderr, "qemu_insn_count: unknown argument %s\n", argv[i]);
            return -1;
        }
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_atexit_cb(id, on_atexit, NULL);
    return 0;
}
