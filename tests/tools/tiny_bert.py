#!/usr/bin/python3
"""Builds a small BERT-shaped sentence encoder as an ONNX model folder, with random weights, and
computes reference embeddings for it with a plain numpy forward pass.

The folder has what the embedding helper reads from a model cache: model.onnx (inputs
input_ids, attention_mask, token_type_ids; output last_hidden_state), tokenizer.json (a
lower-casing WordPiece tokenizer), tokenizer_config.json, special_tokens_map.json, config.json.

  tiny_bert.py build OUT [--hidden 32 --layers 2 --heads 4 --intermediate 64 --vocab-size 300
                          --words-from FILE --layer-std 0.3 --seed 1 --quantize]
  tiny_bert.py embed OUT TEXTS.json [--pooling mean|cls] [--normalize] [--max-tokens N]
                                                          (prints vectors as JSON)

`--words-from` takes a text file; every lower-case word and punctuation mark in it gets a token,
so texts made of those words are tokenized without [UNK]. A small `--layer-std` keeps the
attention and feed-forward layers weak, so an embedding behaves like the average of its words
(texts that share words are close); a large one makes every layer count, which is what a check
of the runtime's arithmetic wants.
"""
import argparse
import json
import math
import os
import re
import sys
import unicodedata

import numpy as np

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]
PAD, UNK, CLS, SEP = 0, 1, 2, 3
MAX_POSITIONS = 512
EPS = 1e-12


def is_punctuation(ch):
    cp = ord(ch)
    if 33 <= cp <= 47 or 58 <= cp <= 64 or 91 <= cp <= 96 or 123 <= cp <= 126:
        return True
    return unicodedata.category(ch).startswith("P")


def basic_split(text):
    """Lower-cases, strips accents and splits on white space and punctuation, as a BERT
    tokenizer's normaliser and pre-tokeniser do."""
    text = unicodedata.normalize("NFD", text.lower())
    text = "".join(c for c in text if unicodedata.category(c) != "Mn")
    words = []
    for chunk in text.split():
        current = ""
        for ch in chunk:
            if is_punctuation(ch):
                if current:
                    words.append(current)
                words.append(ch)
                current = ""
            else:
                current += ch
        if current:
            words.append(current)
    return words


def wordpiece(word, vocab):
    pieces, start = [], 0
    while start < len(word):
        end, found = len(word), None
        while start < end:
            piece = word[start:end] if start == 0 else "##" + word[start:end]
            if piece in vocab:
                found = piece
                break
            end -= 1
        if found is None:
            return [UNK]
        pieces.append(vocab[found])
        start = end
    return pieces


def tokenize(text, vocab, max_length):
    ids = [CLS]
    for word in basic_split(text):
        ids.extend(wordpiece(word, vocab))
    ids = ids[: max_length - 1] + [SEP]
    return ids


def make_vocab(size, words):
    tokens = list(SPECIALS)
    seen = set(tokens)
    for t in [chr(c) for c in range(33, 127) if is_punctuation(chr(c))] + sorted(words):
        if t not in seen:
            tokens.append(t)
            seen.add(t)
    for c in "abcdefghijklmnopqrstuvwxyz0123456789":
        for t in (c, "##" + c):
            if t not in seen:
                tokens.append(t)
                seen.add(t)
    n = 0
    while len(tokens) < size:
        t = "filler%d" % n
        n += 1
        if t not in seen:
            tokens.append(t)
            seen.add(t)
    return tokens


def make_weights(cfg, vocab_size, rng):
    h, inter, std = cfg["hidden_size"], cfg["intermediate_size"], cfg["layer_std"]
    f32 = np.float32
    w = {
        "word": rng.normal(0, 1.0, (vocab_size, h)).astype(f32),
        "pos": rng.normal(0, 0.02, (MAX_POSITIONS, h)).astype(f32),
        "type": rng.normal(0, 0.02, (2, h)).astype(f32),
        "emb_ln_g": (1 + rng.normal(0, 0.05, h)).astype(f32),
        "emb_ln_b": rng.normal(0, 0.05, h).astype(f32),
        "layers": [],
    }
    for _ in range(cfg["num_hidden_layers"]):
        layer = {}
        for name, shape in (("q", (h, h)), ("k", (h, h)), ("v", (h, h)), ("o", (h, h)), ("f1", (h, inter)), ("f2", (inter, h))):
            layer[name + "_w"] = rng.normal(0, std, shape).astype(f32)
            layer[name + "_b"] = rng.normal(0, std, shape[1]).astype(f32)
        for name in ("ln1", "ln2"):
            layer[name + "_g"] = (1 + rng.normal(0, 0.05, h)).astype(f32)
            layer[name + "_b"] = rng.normal(0, 0.05, h).astype(f32)
        w["layers"].append(layer)
    return w


# ----- numpy forward pass (the reference) -----

def layer_norm(x, g, b):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return (x - mean) / np.sqrt(var + EPS) * g + b


def gelu(x):
    erf = np.vectorize(math.erf)
    return 0.5 * x * (1.0 + erf(x / math.sqrt(2.0)))


def forward(w, cfg, ids, mask):
    ids, mask = np.asarray(ids), np.asarray(mask, dtype=np.float64)
    b, s = ids.shape
    h, nh = cfg["hidden_size"], cfg["num_attention_heads"]
    dh = h // nh
    x = w["word"][ids].astype(np.float64) + w["pos"][:s] + w["type"][0]
    x = layer_norm(x, w["emb_ln_g"], w["emb_ln_b"])
    bias = (1.0 - mask)[:, None, None, :] * -10000.0
    for L in w["layers"]:
        def heads(t):
            return t.reshape(b, s, nh, dh).transpose(0, 2, 1, 3)
        q, k, v = (heads(x @ L[n + "_w"] + L[n + "_b"]) for n in ("q", "k", "v"))
        scores = q @ k.transpose(0, 1, 3, 2) / math.sqrt(dh) + bias
        scores = np.exp(scores - scores.max(-1, keepdims=True))
        probs = scores / scores.sum(-1, keepdims=True)
        ctx = (probs @ v).transpose(0, 2, 1, 3).reshape(b, s, h)
        x = layer_norm(x + ctx @ L["o_w"] + L["o_b"], L["ln1_g"], L["ln1_b"])
        ffn = gelu(x @ L["f1_w"] + L["f1_b"]) @ L["f2_w"] + L["f2_b"]
        x = layer_norm(x + ffn, L["ln2_g"], L["ln2_b"])
    return x


def sentence_embedding(w, cfg, vocab, text, pooling, normalize, max_tokens=MAX_POSITIONS):
    ids = tokenize(text, vocab, max_tokens)
    hidden = forward(w, cfg, [ids], [[1] * len(ids)])[0]
    vec = hidden[0] if pooling == "cls" else hidden.mean(0)
    if normalize:
        vec = vec / max(np.linalg.norm(vec), 1e-12)
    return vec


# ----- ONNX graph -----

def build_onnx(w, cfg, path, quantize=False):
    import onnx
    from onnx import TensorProto, helper, numpy_helper

    h, nh = cfg["hidden_size"], cfg["num_attention_heads"]
    dh = h // nh
    nodes, inits = [], []
    counter = [0]

    def name(prefix):
        counter[0] += 1
        return "%s_%d" % (prefix, counter[0])

    def const(value, dtype=np.float32):
        n = name("c")
        inits.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), n))
        return n

    def op(kind, inputs, **attrs):
        out = name(kind.lower())
        nodes.append(helper.make_node(kind, inputs, [out], **attrs))
        return out

    def ln(x, g, b):
        mean = op("ReduceMean", [x], axes=[-1], keepdims=1)
        d = op("Sub", [x, mean])
        var = op("ReduceMean", [op("Mul", [d, d])], axes=[-1], keepdims=1)
        y = op("Div", [d, op("Sqrt", [op("Add", [var, const(EPS)])])])
        return op("Add", [op("Mul", [y, const(g)]), const(b)])

    def linear(x, wt, bias):
        if not quantize:
            return op("Add", [op("MatMul", [x, const(wt)]), const(bias)])
        # Dynamic int8 quantization as published sentence encoders ship it: weights as int8 with
        # one scale, activations quantized per call; a quarter of the weight bytes to read.
        scale = float(np.max(np.abs(wt))) / 127 or 1.0
        wq = np.clip(np.round(wt / scale), -127, 127).astype(np.int8)
        xq, xs, xz = name("xq"), name("xs"), name("xz")
        nodes.append(helper.make_node("DynamicQuantizeLinear", [x], [xq, xs, xz]))
        product = op("MatMulInteger", [xq, const(wq, np.int8), xz, const(np.int8(0), np.int8)])
        y = op("Mul", [op("Cast", [product], to=TensorProto.FLOAT), op("Mul", [xs, const(scale)])])
        return op("Add", [y, const(bias)])

    seq = op("Slice", [op("Shape", ["input_ids"]), const([1], np.int64), const([2], np.int64)])
    pos = op("Slice", [const(w["pos"]), const([0], np.int64), seq, const([0], np.int64)])
    x = op("Add", [op("Add", [op("Gather", [const(w["word"]), "input_ids"]), pos]),
                   op("Gather", [const(w["type"]), "token_type_ids"])])
    x = ln(x, w["emb_ln_g"], w["emb_ln_b"])
    maskf = op("Cast", ["attention_mask"], to=TensorProto.FLOAT)
    mask4 = op("Unsqueeze", [maskf, const([1, 2], np.int64)])
    bias = op("Mul", [op("Sub", [const(1.0), mask4]), const(-10000.0)])
    split_shape = const([0, 0, nh, dh], np.int64)
    merge_shape = const([0, 0, h], np.int64)
    for L in w["layers"]:
        def heads(t, perm):
            return op("Transpose", [op("Reshape", [t, split_shape])], perm=perm)
        q = heads(linear(x, L["q_w"], L["q_b"]), [0, 2, 1, 3])
        k = heads(linear(x, L["k_w"], L["k_b"]), [0, 2, 3, 1])
        v = heads(linear(x, L["v_w"], L["v_b"]), [0, 2, 1, 3])
        scores = op("Add", [op("Div", [op("MatMul", [q, k]), const(math.sqrt(dh))]), bias])
        probs = op("Softmax", [scores], axis=-1)
        ctx = op("Reshape", [op("Transpose", [op("MatMul", [probs, v])], perm=[0, 2, 1, 3]), merge_shape])
        x = ln(op("Add", [x, linear(ctx, L["o_w"], L["o_b"])]), L["ln1_g"], L["ln1_b"])
        f = linear(x, L["f1_w"], L["f1_b"])
        f = op("Mul", [op("Mul", [f, const(0.5)]), op("Add", [const(1.0), op("Erf", [op("Div", [f, const(math.sqrt(2.0))])])])])
        x = ln(op("Add", [x, linear(f, L["f2_w"], L["f2_b"])]), L["ln2_g"], L["ln2_b"])
    nodes.append(helper.make_node("Identity", [x], ["last_hidden_state"]))

    inputs = [helper.make_tensor_value_info(n, TensorProto.INT64, ["batch", "sequence"])
              for n in ("input_ids", "attention_mask", "token_type_ids")]
    output = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ["batch", "sequence", h])
    graph = helper.make_graph(nodes, "tiny_bert", inputs, [output], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="tiny_bert.py")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def tokenizer_json(tokens):
    added = [{"id": i, "content": t, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for i, t in enumerate(SPECIALS)]
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": added,
        "normalizer": {"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True,
                       "strip_accents": None, "lowercase": True},
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                       {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
            "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 1}}],
            "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [CLS], "tokens": ["[CLS]"]},
                               "[SEP]": {"id": "[SEP]", "ids": [SEP], "tokens": ["[SEP]"]}},
        },
        "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": True},
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": {t: i for i, t in enumerate(tokens)}},
    }


def save_folder(out, cfg, tokens, w, quantize=False):
    os.makedirs(out, exist_ok=True)
    build_onnx(w, cfg, os.path.join(out, "model.onnx"), quantize)
    with open(os.path.join(out, "tokenizer.json"), "w") as f:
        json.dump(tokenizer_json(tokens), f)
    specials = {"unk_token": "[UNK]", "sep_token": "[SEP]", "pad_token": "[PAD]", "cls_token": "[CLS]",
                "mask_token": "[MASK]"}
    with open(os.path.join(out, "special_tokens_map.json"), "w") as f:
        json.dump(specials, f)
    with open(os.path.join(out, "tokenizer_config.json"), "w") as f:
        json.dump(dict(specials, do_lower_case=True, model_max_length=MAX_POSITIONS,
                       tokenizer_class="BertTokenizer", clean_up_tokenization_spaces=True), f)
    with open(os.path.join(out, "config.json"), "w") as f:
        json.dump({"model_type": "bert", "architectures": ["BertModel"], "vocab_size": len(tokens),
                   "max_position_embeddings": MAX_POSITIONS, "type_vocab_size": 2, **cfg}, f)
    # What the reference pass needs to rebuild the same weights.
    with open(os.path.join(out, "tiny_bert_seed.json"), "w") as f:
        json.dump({"config": cfg, "tokens": tokens}, f)


def load_folder(out):
    with open(os.path.join(out, "tiny_bert_seed.json")) as f:
        saved = json.load(f)
    cfg, tokens = saved["config"], saved["tokens"]
    w = make_weights(cfg, len(tokens), np.random.default_rng(cfg["seed"]))
    return cfg, tokens, w


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build")
    b.add_argument("out")
    b.add_argument("--hidden", type=int, default=32)
    b.add_argument("--layers", type=int, default=2)
    b.add_argument("--heads", type=int, default=4)
    b.add_argument("--intermediate", type=int, default=64)
    b.add_argument("--vocab-size", type=int, default=300)
    b.add_argument("--words-from")
    b.add_argument("--layer-std", type=float, default=0.3)
    b.add_argument("--seed", type=int, default=1)
    b.add_argument("--quantize", action="store_true", help="int8 weights (no reference pass matches it exactly)")
    e = sub.add_parser("embed")
    e.add_argument("out")
    e.add_argument("texts")
    e.add_argument("--pooling", choices=["mean", "cls"], default="mean")
    e.add_argument("--normalize", action="store_true")
    e.add_argument("--max-tokens", type=int, default=MAX_POSITIONS)
    args = parser.parse_args()

    if args.command == "build":
        words = set()
        if args.words_from:
            with open(args.words_from, encoding="utf-8") as f:
                for word in basic_split(f.read()):
                    if re.fullmatch(r"[a-z0-9]+", word):
                        words.add(word)
        cfg = {"hidden_size": args.hidden, "num_hidden_layers": args.layers, "num_attention_heads": args.heads,
               "intermediate_size": args.intermediate, "layer_std": args.layer_std, "seed": args.seed}
        tokens = make_vocab(args.vocab_size, words)
        w = make_weights(cfg, len(tokens), np.random.default_rng(args.seed))
        save_folder(args.out, cfg, tokens, w, args.quantize)
    else:
        cfg, tokens, w = load_folder(args.out)
        vocab = {t: i for i, t in enumerate(tokens)}
        with open(args.texts, encoding="utf-8") as f:
            texts = json.load(f)
        vectors = [sentence_embedding(w, cfg, vocab, t, args.pooling, args.normalize, args.max_tokens).tolist() for t in texts]
        json.dump(vectors, sys.stdout)


if __name__ == "__main__":
    main()
